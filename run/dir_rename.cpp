#include "run/dir_rename.h"

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "run/dir_names.h"
#include "services/error_log.h"
#include "services/run_stop.h"

namespace {

// A directory left under its old name, and so every tune below it at
// release 1.6: said on the console as a move command would, and counted.
void ReportNotRenamed(const char* szSource, const char* szTarget, const std::string& szWhy) {
  std::cout << "Could not rename " << szSource << " to " << szTarget << ": " << szWhy << '\n';
  std::string szDetail = std::string(szSource) + " (" + szWhy + ")";
  RecordError(ErrorLog(), "Directory not renamed", szDetail.c_str(), iError_Count);
}

// Renames in the process: a command line built from names on the disk would
// let a directory's name change what the command does.
void MoveDirectory(const char* szSource, const char* szTarget) {
  std::string szWhy;
  // A rename the map could not record first was refused, and the run stops: nothing to report here.
  if (!RenameDirectory(szSource, szTarget, szWhy) && !RunMustStop()) {
    ReportNotRenamed(szSource, szTarget, szWhy);
  }
}

}  // namespace

void RenameDirectories(slash_type eSlash) {
  // The rows look up their names in the same few directories: each is read once.
  KeepListings();
  for (std::size_t uRow = 0; uRow < DIR_NAMES_COUNT && !RunMustStop(); ++uRow) {
    char szSource[BUFF_LEN];
    char szTarget[BUFF_LEN];
    if (!RenamePaths(szDir_Names[uRow], szSource, szTarget)) continue;
    SlashMaster(szSource, eSlash);
    SlashMaster(szTarget, eSlash);
    char szBuilt[BUFF_LEN];  // as the row gives it: the lookup rewrites szSource
    std::snprintf(szBuilt, sizeof szBuilt, "%s", szSource);
    std::string szWhy;
    if (!FindPath(szSource, eSlash, &szWhy)) {
      // A directory that is not there is no failure; one that could not be looked for is.
      if (!szWhy.empty()) ReportNotRenamed(szBuilt, szTarget, szWhy);
      continue;
    }
    MoveDirectory(szSource, szTarget);
  }
  ReleaseKeptListings();
}
