#include "run/options.h"

#include <string>

namespace {

const char* const USAGE =
    "Usage: yrma_2 [--dry-run] [--map FILE]\n"
    "       yrma_2 --undo FILE\n"
    "       yrma_2 --help | --version\n"
    "Upgrades the Quixmoor SID Collection 1.6 to release 2.0 in place; start it in\n"
    "the collection's main directory.\n"
    "  -n, --dry-run    show what a run started now would do, changing nothing on\n"
    "                   the disk and asking nothing\n"
    "      --map FILE   record every move (with --dry-run: every move planned) in\n"
    "                   FILE before it is made: old path, a tab, new path, relative\n"
    "                   to the main directory. FILE lies outside the collection,\n"
    "                   for instance ../moves.tsv; a map there gets one more section\n"
    "      --undo FILE  move back everything that FILE records, newest first, and\n"
    "                   restore the fifth line of the release document\n"
    "      --jobs N     read the tunes with N reads in flight, 1 to 64 (default 32):\n"
    "                   on a cold disk or a share the waiting overlaps; 1 reads one\n"
    "                   tune at a time. The outcome is the same for every N\n"
    "  -h, --help       show this text\n"
    "      --version    show the version\n"
    "Without options the converter asks before it changes anything. Ctrl+C stops a\n"
    "run after the move under way; starting it again finishes the conversion.\n";

const char* const VERSION = "yrma_2 2.0.1\n";

Options Bad(const std::string& szProblem) {
  Options options;
  options.eMode = MODE_BAD_USAGE;
  options.szProblem = szProblem;
  return options;
}

// The value of an option given as "--name FILE" or "--name=FILE"; false when there is none.
bool TakeValue(const std::vector<std::string>& vArguments, std::size_t& i, const std::string& szName,
               std::string& szValue) {
  const std::string& szArgument = vArguments[i];
  if (szArgument.size() > szName.size() && szArgument.compare(0, szName.size() + 1, szName + "=") == 0) {
    szValue = szArgument.substr(szName.size() + 1);
  } else if (i + 1 < vArguments.size()) {
    szValue = vArguments[++i];
  } else {
    szValue.clear();
  }
  return !szValue.empty();
}

// A whole number from 1 to MAX_JOBS, or 0.
int JobsOf(const std::string& szValue) {
  if (szValue.empty() || szValue.size() > 2) return 0;
  int iJobs = 0;
  for (char c : szValue) {
    if (c < '0' || c > '9') return 0;
    iJobs = iJobs * 10 + (c - '0');
  }
  return iJobs <= MAX_JOBS ? iJobs : 0;
}

bool IsOption(const std::string& szArgument, const std::string& szName) {
  return szArgument == szName || szArgument.compare(0, szName.size() + 1, szName + "=") == 0;
}

}  // namespace

Options ReadOptions(const std::vector<std::string>& vArguments) {
  Options options;
  bool bPreview = false;
  bool bJobs = false;
  for (std::size_t i = 0; i < vArguments.size(); ++i) {
    const std::string& szArgument = vArguments[i];
    if (szArgument == "--help" || szArgument == "-h") return Options{MODE_HELP, "", "", "", DEFAULT_JOBS};
    if (szArgument == "--version") return Options{MODE_VERSION, "", "", "", DEFAULT_JOBS};
    if (szArgument == "--dry-run" || szArgument == "-n") {
      bPreview = true;
    } else if (IsOption(szArgument, "--map")) {
      if (!TakeValue(vArguments, i, "--map", options.szMap)) return Bad("--map needs the name of a file");
    } else if (IsOption(szArgument, "--jobs")) {
      std::string szValue;
      TakeValue(vArguments, i, "--jobs", szValue);
      options.iJobs = JobsOf(szValue);
      if (options.iJobs == 0) return Bad("--jobs needs a number from 1 to " + std::to_string(MAX_JOBS));
      bJobs = true;
    } else if (IsOption(szArgument, "--undo")) {
      if (!TakeValue(vArguments, i, "--undo", options.szUndo)) return Bad("--undo needs the name of a file");
    } else if (!szArgument.empty() && szArgument[0] == '-') {
      return Bad("unknown option " + szArgument);
    } else {
      return Bad("unexpected argument " + szArgument);
    }
  }
  if (!options.szUndo.empty()) {
    if (bPreview || bJobs || !options.szMap.empty()) return Bad("--undo goes with no other option");
    options.eMode = MODE_UNDO;
  } else if (bPreview) {
    options.eMode = MODE_PREVIEW;
  }
  return options;
}

void PrintUsage(std::ostream& out) { out << USAGE; }

void PrintVersion(std::ostream& out) { out << VERSION; }
