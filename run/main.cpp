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

namespace {

// The passes in their order: directories, tunes, the release document.
void RunPasses(char* szPath, const char* szStartDir, slash_type eSlash, bool bMapped) {
  RenameDirectories(eSlash);
  std::strcpy(szPath, szStartDir);
  TraversePath(szPath);
  UpdateReleaseDocument(szPath, eSlash, bMapped ? MapDocumentLine : nullptr);
}

// Starts the map when one was asked for; false when it cannot be written.
bool StartMap(const Options& options, bool bPreview) {
  if (options.szMap.empty()) return true;
  std::string szWhy;
  if (!OpenMoveMap(options.szMap.c_str(), bPreview, szWhy)) {
    std::cerr << "yrma_2: " << szWhy << '\n';
    return false;
  }
  MapEveryMove();
  return true;
}

// Ends the map; false when some of it could not be written.
bool EndMap(const Options& options) {
  if (options.szMap.empty() || CloseMoveMap(options.szMap.c_str())) return true;
  std::cerr << "yrma_2: the map " << options.szMap << " could not be written whole\n";
  return false;
}

// The conversion with its dialogue: the run of a converter started without options.
int RunConversion(const Options& options) {
  char cAnswer = '\0';
  char szPath[BUFF_LEN];
  char szStartDir[BUFF_LEN];

  PrintIntroduction();
  if (!ConfirmStart(cAnswer)) return EXIT_DONE;
  slash_type eSlash = RUN_SLASH;
  if (!PassStartUpChecks(szPath, szStartDir, eSlash, cAnswer)) return EXIT_DONE;
  if (!StartMap(options, false)) return EXIT_SOMETHING_FAILED;

  std::time_t tStart = std::time(nullptr);
  OpenTextOutput(foutErrorFile, "yrma_2.err");
  // The log stays open through the document update, whose failure it records too.
  RunPasses(szPath, szStartDir, eSlash, !options.szMap.empty());
  foutErrorFile.close();
  std::time_t tEnd = std::time(nullptr);

  if (iError_Count < 1) {
    RemoveFile("yrma_2.err");
  } else {
    SyncFile("yrma_2.err");  // what it lists must outlast a power cut
  }
  PrintSummary(std::difftime(tEnd, tStart), iError_Count);
  bool bMapWhole = EndMap(options);
  if (options.szMap.empty()) return EXIT_DONE;
  return iError_Count < 1 && bMapWhole ? EXIT_DONE : EXIT_SOMETHING_FAILED;
}

// The same run, asking nothing and changing nothing on the disk: every change
// is kept in memory, so the run sees the tree as its changes would leave it.
int RunPreview(const Options& options) {
  char szPath[BUFF_LEN];
  char szStartDir[BUFF_LEN];
  slash_type eSlash = RUN_SLASH;
  WarnOfFailedChecks(szPath, szStartDir, eSlash);
  if (!StartMap(options, true)) return EXIT_SOMETHING_FAILED;

  std::ostringstream log;
  KeepErrorLogIn(log);
  StartPreview();
  std::time_t tStart = std::time(nullptr);
  RunPasses(szPath, szStartDir, eSlash, !options.szMap.empty());
  std::time_t tEnd = std::time(nullptr);
  StopPreview();
  KeepErrorLogIn(foutErrorFile);  // the kept lines go with this function

  PrintSummary(std::difftime(tEnd, tStart), iError_Count);
  if (iError_Count > 0) std::cout << "\nyrma_2.err would hold:\n" << log.str();
  bool bMapWhole = EndMap(options);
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
