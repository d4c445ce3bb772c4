#include "run/options.h"

#include <string>

namespace {

const char* const USAGE =
    "Usage: yrma_2 [--dry-run] [--map FILE]\n"
    "       yrma_2 --undo FILE\n"
    "       yrma_2 [--dry-run] --relink MAP FILE...\n"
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
    "      --relink MAP FILE...\n"
    "                   rewrite in each playlist or list of paths FILE (.m3u,\n"
    "                   .m3u8, .pls, or one path a line) every path that names\n"
    "                   something MAP moved; the old text is kept as\n"
    "                   FILE.before-2.0. With --dry-run: show every change only\n"
    "      --jobs N     read the tunes with up to N reads in flight, 1 to 64 (default\n"
    "                   32): on a cold disk or a share the waiting overlaps; 1 reads\n"
    "                   one tune at a time. The outcome is the same for every N\n"
    "  -h, --help       show this text\n"
    "      --version    show the version\n"
    "Without options the converter asks before it changes anything. Ctrl+C stops a\n"
    "run after the move under way; starting it again finishes the conversion.\n";

const char* const VERSION = "yrma_2 2.0.1\n";

Options Only(RunMode eMode) {
  Options options;
  options.eMode = eMode;
  return options;
}

Options Bad(const std::string& strProblem) {
  Options options = Only(MODE_BAD_USAGE);
  options.strProblem = strProblem;
  return options;
}

// The value of an option given as "--name FILE" or "--name=FILE"; false when there is none.
bool TakeValue(const std::vector<std::string>& vArguments, std::size_t& i, const std::string& strName,
               std::string& strValue) {
  const std::string& strArgument = vArguments[i];
  // Only the first '=' separates: "--map=a=b" gives "a=b".
  if (strArgument.size() > strName.size() && strArgument.compare(0, strName.size() + 1, strName + "=") == 0) {
    strValue = strArgument.substr(strName.size() + 1);
  } else if (i + 1 < vArguments.size()) {
    // Moves the caller's index too, so that its loop does not read the value again as an argument.
    strValue = vArguments[++i];
  } else {
    strValue.clear();
  }
  return !strValue.empty();
}

// A whole number from 1 to MAX_JOBS, or 0.
int JobsOf(const std::string& strValue) {
  // Two digits at most, so the sum below cannot overflow. "08" gives 8, while "0" and "100" both
  // give 0, which the caller reports as a mistake.
  if (strValue.empty() || strValue.size() > 2) return 0;
  int iJobs = 0;
  for (char c : strValue) {
    if (c < '0' || c > '9') return 0;
    iJobs = iJobs * 10 + (c - '0');
  }
  return iJobs <= MAX_JOBS ? iJobs : 0;
}

bool IsOption(const std::string& strArgument, const std::string& strName) {
  // The '=' is part of the comparison, so "--mapper" does not pass for "--map".
  return strArgument == strName || strArgument.compare(0, strName.size() + 1, strName + "=") == 0;
}

}  // namespace

Options ReadOptions(const std::vector<std::string>& vArguments) {
  Options options;
  bool bJobs = false;
  for (std::size_t i = 0; i < vArguments.size(); ++i) {
    const std::string& strArgument = vArguments[i];
    if (strArgument == "--help" || strArgument == "-h") return Only(MODE_HELP);
    if (strArgument == "--version") return Only(MODE_VERSION);
    if (strArgument == "--dry-run" || strArgument == "-n") {
      options.bPreview = true;
    } else if (IsOption(strArgument, "--map")) {
      if (!TakeValue(vArguments, i, "--map", options.strMap)) return Bad("--map needs the name of a file");
    } else if (IsOption(strArgument, "--jobs")) {
      std::string strValue;
      TakeValue(vArguments, i, "--jobs", strValue);
      options.iJobs = JobsOf(strValue);
      if (options.iJobs == 0) return Bad("--jobs needs a number from 1 to " + std::to_string(MAX_JOBS));
      bJobs = true;
    } else if (IsOption(strArgument, "--undo")) {
      if (!TakeValue(vArguments, i, "--undo", options.strUndo)) return Bad("--undo needs the name of a file");
    } else if (IsOption(strArgument, "--relink")) {
      if (!TakeValue(vArguments, i, "--relink", options.strRelink)) return Bad("--relink needs the name of a map");
    } else if (!strArgument.empty() && strArgument[0] == '-') {
      return Bad("unknown option " + strArgument);
    } else if (!options.strRelink.empty()) {
      options.vLists.push_back(strArgument);  // a list to rewrite
    } else {
      return Bad("unexpected argument " + strArgument);
    }
  }
  options.bWithOptions = !vArguments.empty();
  if (!options.strRelink.empty()) {
    bool bOthers = bJobs || !options.strMap.empty() || !options.strUndo.empty();
    if (bOthers) return Bad("--relink goes with no other option but --dry-run");
    if (options.vLists.empty()) return Bad("--relink needs the lists to rewrite after the map");
    options.eMode = MODE_RELINK;
  } else if (!options.strUndo.empty()) {
    if (options.bPreview || bJobs || !options.strMap.empty()) return Bad("--undo goes with no other option");
    options.eMode = MODE_UNDO;
  } else if (options.bPreview) {
    options.eMode = MODE_PREVIEW;
  }
  return options;
}

void PrintUsage(std::ostream& out) { out << USAGE; }

void PrintVersion(std::ostream& out) { out << VERSION; }
