// The converter's parts called inside the test process, as a run calls them.

#include "support/in_process.h"

#include <cstdio>
#include <iostream>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "services/path_utils.h"
#include "support/temp_tree.h"
#include "support/texts.h"

// Keeps an error log open for as long as a run's state lives, and calls the rename on a fixed
// buffer with both console streams captured. The log's name is relative, so LogText must be called
// from the directory where the state was made.
ScopedRun::ScopedRun() { OpenTextOutput(log.foutErrorFile, "yrma_2.err"); }

ScopedRun::~ScopedRun() { log.foutErrorFile.close(); }

std::string ScopedRun::LogText() const { return ReadFile("yrma_2.err"); }

RenameOutcome RenameAsTheWalkDoes(const std::string& posixStylePath) {
  char szPath[BUFF_LEN];
  std::snprintf(szPath, sizeof szPath, "%s", P(posixStylePath).c_str());
  CoutCapture capture;
  CoutCapture errors(std::cerr);
  RunStop stop;
  int iResult = Change_SID_Filename(szPath, stop);
  return {iResult, szPath, capture.Text(), errors.Text()};
}
