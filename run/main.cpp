// yrma_2: upgrades an installed release 1.6 of the collection to release 2.0
// in place, from the collection's main directory.

#include <ctime>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "renaming/collection_walk.h"
#include "run/dialogue.h"
#include "run/dir_rename.h"
#include "run/move_map.h"
#include "run/options.h"
#include "run/release_doc.h"
#include "run/relink.h"
#include "run/undo.h"
#include "services/path_utils.h"
#include "services/run_state.h"

namespace {

// The passes in their order, on the ground chosen: directories, tunes, the
// release document; the map, when there is one, hears of every move first. A
// run that must stop stops between two moves and leaves the passes after it.
void RunPasses(PassGround eGround, int iJobs, RunState& run, MapWriter* pMap) {
  PassFileSystem files(eGround, pMap);
  RenameDirectories(run);
  char szPath[BUFF_LEN] = ".";  // the walk's path, from the main directory down
  if (!run.stop.RunMustStop()) TraverseCollection(szPath, iJobs, run);
  if (!run.stop.RunMustStop()) UpdateReleaseDocument(run.log, pMap);
}

// The map asked for, looked at before anything; false, with the exit status,
// when the run cannot keep it.
bool PrepareMap(const Options& options, bool bPreview, MapWriter& map, int& iExit) {
  if (options.strMap.empty()) return true;
  std::string strWhy;
  MapOutcome eOutcome = map.Prepare(options.strMap, bPreview, strWhy);
  if (eOutcome == MAP_OK) return true;
  std::cerr << "yrma_2: " << strWhy << '\n';
  iExit = eOutcome == MAP_REFUSED ? EXIT_BAD_USAGE : EXIT_SOMETHING_FAILED;
  return false;
}

// Begins the run's section of the map; from now on every move is recorded
// before it is made. False when the map cannot be written.
bool StartMap(const Options& options, MapWriter& map) {
  if (options.strMap.empty()) return true;
  std::string strWhy;
  if (!map.Start(strWhy)) {
    std::cerr << "yrma_2: " << strWhy << '\n';
    return false;
  }
  return true;
}

MapWriter* MapOf(const Options& options, MapWriter& map) { return options.strMap.empty() ? nullptr : &map; }

// Puts the map on the disk; false, said on the console, when some of it could not be written.
bool EndMap(const Options& options, MapWriter& map) {
  if (options.strMap.empty()) return true;
  std::string strWhy;
  if (map.Finish(strWhy) && !map.Failure()) return true;
  if (!map.Failure())
    std::cerr << "yrma_2: the map " << options.strMap << " could not be written whole (" << strWhy << ")\n";
  return false;
}

// The end of a run that stopped before it was done: why, and how to finish.
int EndStoppedRun(const Options& options, const MapWriter& map, bool bPreview) {
  if (map.Failure()) {
    std::cerr << "yrma_2: the map " << options.strMap << " could not be written (" << map.Failure().message()
              << "): the " << (bPreview ? "dry run" : "run") << " stopped before its next move"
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
  RunState run;
  MapWriter map(run.stop);
  int iExit = EXIT_DONE;
  if (!PrepareMap(options, false, map, iExit)) return iExit;

  PrintIntroduction();
  if (!ConfirmStart(cAnswer)) return EXIT_DONE;
  if (!PassStartUpChecks(RunStartUpChecks(), cAnswer)) return EXIT_DONE;
  if (!StartMap(options, map)) return EXIT_SOMETHING_FAILED;
  CatchInterruptions();  // nothing has changed before: until now an interruption simply ends the run

  std::time_t tStart = std::time(nullptr);
  run.log.Open();
  // The log stays open through the document update, whose failure it records too.
  RunPasses(ON_THE_DISK, options.iJobs, run, MapOf(options, map));
  run.log.Close();
  std::time_t tEnd = std::time(nullptr);

  run.log.KeepOrRemove();
  bool bMapWhole = EndMap(options, map);
  if (run.stop.RunMustStop()) return EndStoppedRun(options, map, false);
  PrintSummary(std::difftime(tEnd, tStart), run.log);
  if (!options.bWithOptions) return EXIT_DONE;  // as the converter always has
  return run.log.iError_Count < 1 && bMapWhole ? EXIT_DONE : EXIT_SOMETHING_FAILED;
}

// The same run, asking nothing and changing nothing on the disk: every change
// is kept in memory, so the run sees the tree as its changes would leave it.
int RunPreview(const Options& options) {
  RunState run(LOG_IN_MEMORY);
  MapWriter map(run.stop);
  int iExit = EXIT_DONE;
  if (!PrepareMap(options, true, map, iExit)) return iExit;
  WarnOfFailedChecks(RunStartUpChecks());
  if (!StartMap(options, map)) return EXIT_SOMETHING_FAILED;
  CatchInterruptions();

  std::time_t tStart = std::time(nullptr);
  RunPasses(IN_A_PREVIEW, options.iJobs, run, MapOf(options, map));
  std::time_t tEnd = std::time(nullptr);

  bool bMapWhole = EndMap(options, map);
  if (run.stop.RunMustStop()) return EndStoppedRun(options, map, true);
  PrintSummary(std::difftime(tEnd, tStart), run.log);
  if (run.log.iError_Count > 0) std::cout << "\nyrma_2.err would hold:\n" << run.log.KeptLines();
  return run.log.iError_Count < 1 && bMapWhole ? EXIT_DONE : EXIT_SOMETHING_FAILED;
}

int BadUsage(const Options& options) {
  std::cerr << "yrma_2: " << options.strProblem << '\n';
  PrintUsage(std::cerr);
  return EXIT_BAD_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  LayerMemory memory;  // the layer's outside the passes, which make their own
  PrepareConsole();
  Options options = ReadOptions(CommandLineArguments(argc, argv));
  switch (options.eMode) {
    case MODE_CONVERT: return RunConversion(options);
    case MODE_PREVIEW: return RunPreview(options);
    case MODE_UNDO: return UndoFromMap(options.strUndo.c_str());
    case MODE_RELINK: return RelinkLists(options.strRelink, options.vLists, options.bPreview);
    case MODE_HELP: PrintUsage(std::cout); return EXIT_DONE;
    case MODE_VERSION: PrintVersion(std::cout); return EXIT_DONE;
    case MODE_BAD_USAGE: break;
  }
  return BadUsage(options);
}
