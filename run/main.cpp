// yrma_2: upgrades an installed release 1.6 of the collection to release 2.0
// in place, from the collection's main directory.

#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "renaming/collection_walk.h"
#include "run/dialogue.h"
#include "run/dir_rename.h"
#include "run/move_map.h"
#include "run/options.h"
#include "run/release_doc.h"
#include "run/undo.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "services/run_stop.h"

namespace {

// The passes in their order: directories, tunes, the release document. A run
// that must stop stops between two moves and leaves the passes after it.
void RunPasses(char* szPath, const char* szStartDir, slash_type eSlash, int iJobs, MapWriter* pMap) {
  RenameDirectories(eSlash);
  std::strcpy(szPath, szStartDir);
  if (!RunMustStop()) TraverseCollection(szPath, iJobs);
  if (!RunMustStop()) UpdateReleaseDocument(szPath, eSlash, pMap);
}

// The map asked for, looked at before anything; false, with the exit status,
// when the run cannot keep it.
bool PrepareMap(const Options& options, bool bPreview, MapWriter& map, int& iExit) {
  if (options.szMap.empty()) return true;
  std::string szWhy;
  MapOutcome eOutcome = map.Prepare(options.szMap, bPreview, szWhy);
  if (eOutcome == MAP_OK) return true;
  std::cerr << "yrma_2: " << szWhy << '\n';
  iExit = eOutcome == MAP_REFUSED ? EXIT_BAD_USAGE : EXIT_SOMETHING_FAILED;
  return false;
}

// Begins the run's section of the map; from now on every move is recorded
// before it is made. False when the map cannot be written.
bool StartMap(const Options& options, MapWriter& map) {
  if (options.szMap.empty()) return true;
  std::string szWhy;
  if (!map.Start(szWhy)) {
    std::cerr << "yrma_2: " << szWhy << '\n';
    return false;
  }
  WatchMoves(&map);
  return true;
}

MapWriter* MapOf(const Options& options, MapWriter& map) { return options.szMap.empty() ? nullptr : &map; }

// Puts the map on the disk; false, said on the console, when some of it could not be written.
bool EndMap(const Options& options, MapWriter& map) {
  if (options.szMap.empty()) return true;
  WatchMoves(nullptr);
  std::string szWhy;
  if (map.Finish(szWhy) && map.Failure().empty()) return true;
  if (map.Failure().empty())
    std::cerr << "yrma_2: the map " << options.szMap << " could not be written whole (" << szWhy << ")\n";
  return false;
}

// The end of a run that stopped before it was done: why, and how to finish.
int EndStoppedRun(const Options& options, const MapWriter& map, bool bPreview) {
  if (!map.Failure().empty()) {
    std::cerr << "yrma_2: the map " << options.szMap << " could not be written (" << map.Failure() << "): the "
              << (bPreview ? "dry run" : "run") << " stopped before its next move"
              << (bPreview ? "\n" : "; start it again with a map that can be written to finish the conversion\n");
  }
  if (!Interrupted()) return EXIT_SOMETHING_FAILED;
  if (bPreview) {
    std::cout << "\nThe dry run was interrupted: what it showed is only the start of what a run would do.\n";
  } else {
    std::cout << "\nThe run was interrupted after the move under way; starting it again in this directory "
                 "finishes the conversion.\n";
  }
  EndAsInterrupted();
}

// The conversion with its dialogue: the run of a converter started without options.
int RunConversion(const Options& options) {
  char cAnswer = '\0';
  char szPath[BUFF_LEN];
  char szStartDir[BUFF_LEN];
  MapWriter map;
  int iExit = EXIT_DONE;
  if (!PrepareMap(options, false, map, iExit)) return iExit;

  PrintIntroduction();
  if (!ConfirmStart(cAnswer)) return EXIT_DONE;
  slash_type eSlash = RUN_SLASH;
  if (!PassStartUpChecks(szPath, szStartDir, eSlash, cAnswer)) return EXIT_DONE;
  if (!StartMap(options, map)) return EXIT_SOMETHING_FAILED;
  CatchInterruptions();  // nothing has changed before: until now an interruption simply ends the run

  std::time_t tStart = std::time(nullptr);
  OpenErrorLog();
  // The log stays open through the document update, whose failure it records too.
  RunPasses(szPath, szStartDir, eSlash, options.iJobs, MapOf(options, map));
  CloseErrorLog();
  std::time_t tEnd = std::time(nullptr);

  KeepOrRemoveErrorLog(iError_Count);
  bool bMapWhole = EndMap(options, map);
  if (RunMustStop()) return EndStoppedRun(options, map, false);
  PrintSummary(std::difftime(tEnd, tStart), iError_Count, GetErrorLogState());
  if (options.szMap.empty()) return EXIT_DONE;
  return iError_Count < 1 && bMapWhole ? EXIT_DONE : EXIT_SOMETHING_FAILED;
}

// The same run, asking nothing and changing nothing on the disk: every change
// is kept in memory, so the run sees the tree as its changes would leave it.
int RunPreview(const Options& options) {
  char szPath[BUFF_LEN];
  char szStartDir[BUFF_LEN];
  MapWriter map;
  int iExit = EXIT_DONE;
  if (!PrepareMap(options, true, map, iExit)) return iExit;
  slash_type eSlash = RUN_SLASH;
  WarnOfFailedChecks(szPath, szStartDir, eSlash);
  if (!StartMap(options, map)) return EXIT_SOMETHING_FAILED;
  CatchInterruptions();

  std::ostringstream log;
  KeepErrorLogIn(log);
  StartPreview();
  std::time_t tStart = std::time(nullptr);
  RunPasses(szPath, szStartDir, eSlash, options.iJobs, MapOf(options, map));
  std::time_t tEnd = std::time(nullptr);
  StopPreview();
  ErrorLogState logState = GetErrorLogState();
  KeepErrorLogIn(foutErrorFile);  // the kept lines go with this function

  bool bMapWhole = EndMap(options, map);
  if (RunMustStop()) return EndStoppedRun(options, map, true);
  PrintSummary(std::difftime(tEnd, tStart), iError_Count, logState);
  if (iError_Count > 0) std::cout << "\nyrma_2.err would hold:\n" << log.str();
  return iError_Count < 1 && bMapWhole ? EXIT_DONE : EXIT_SOMETHING_FAILED;
}

int BadUsage(const Options& options) {
  std::cerr << "yrma_2: " << options.szProblem << '\n';
  PrintUsage(std::cerr);
  return EXIT_BAD_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  Options options = ReadOptions(CommandLineArguments(argc, argv));
  switch (options.eMode) {
    case MODE_CONVERT: return RunConversion(options);
    case MODE_PREVIEW: return RunPreview(options);
    case MODE_UNDO: return UndoFromMap(options.szUndo.c_str());
    case MODE_HELP: PrintUsage(std::cout); return EXIT_DONE;
    case MODE_VERSION: PrintVersion(std::cout); return EXIT_DONE;
    case MODE_BAD_USAGE: break;
  }
  return BadUsage(options);
}
