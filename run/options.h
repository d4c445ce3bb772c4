// What the command line asks for. Without arguments the converter runs its
// dialogue and converts, as it always has; options only add.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "renaming/collection_walk.h"

enum RunMode { MODE_CONVERT, MODE_PREVIEW, MODE_UNDO, MODE_RELINK, MODE_HELP, MODE_VERSION, MODE_BAD_USAGE };

struct Options {
  RunMode eMode = MODE_CONVERT;
  std::string strMap;               // --map FILE; empty when no map was asked for
  std::string strUndo;              // --undo FILE
  std::string strProblem;           // what was wrong with the command line
  int iJobs = DEFAULT_JOBS;         // --jobs N: reads in flight
  std::string strRelink;            // --relink MAP
  std::vector<std::string> vLists;  // the lists that --relink rewrites, in the order given
  bool bPreview = false;            // --dry-run
  // Started with arguments: the exit status then tells how the run went.
  bool bWithOptions = false;
};

// Exit statuses of a run with options; a run without any always ends with 0.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_SOMETHING_FAILED = 1;
constexpr int EXIT_BAD_USAGE = 2;

Options ReadOptions(const std::vector<std::string>& vArguments);
void PrintUsage(std::ostream& out);
void PrintVersion(std::ostream& out);
