#include "run/dir_rename.h"

#include <cstddef>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "run/dir_names.h"
#include "services/path_utils.h"

namespace {

// A directory left under its old name, and so every tune below it at
// release 1.6: said on the console as a move command would, and counted.
void ReportNotRenamed(const char* szSource, const char* szTarget, const std::error_code& error, ErrorLog& log) {
  const std::string strWhy = error.message();
  std::cout << "Could not rename " << szSource << " to " << szTarget << ": " << strWhy << '\n';
  std::string strDetail = std::string(szSource) + " (" + strWhy + ")";
  log.Record("Directory not renamed", strDetail.c_str());
}

// Renames in the process: a command line built from names on the disk would
// let a directory's name change what the command does.
void MoveDirectory(const char* szSource, const char* szTarget, RunState& run) {
  // A rename the map could not record first was refused, and the run stops: nothing to report here.
  std::error_code error = RenameDirectory(szSource, szTarget);
  if (error && !run.stop.RunMustStop()) ReportNotRenamed(szSource, szTarget, error, run.log);
}

}  // namespace

void RenameDirectories(RunState& run) {
  // The rows look up their names in the same few directories: each is read once.
  KeepListings();
  for (std::size_t uRow = 0; uRow < DIR_NAMES_COUNT && !run.stop.RunMustStop(); ++uRow) {
    char szSource[BUFF_LEN];
    char szTarget[BUFF_LEN];
    if (!RenamePaths(szDir_Names[uRow], szSource, szTarget)) continue;
    SlashMaster(szTarget, RUN_SLASH);
    char szFound[BUFF_LEN];
    std::error_code error;
    if (!FindBuiltInPath(szSource, szFound, &error)) {
      // A directory that is not there is no failure; one that could not be looked for is.
      if (error) ReportNotRenamed(SlashMaster(szSource, RUN_SLASH), szTarget, error, run.log);
      continue;
    }
    MoveDirectory(szFound, szTarget, run);
  }
  ReleaseKeptListings();
}
