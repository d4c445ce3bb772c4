#include "run/dir_rename.h"

#include <cstddef>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "run/dir_names.h"
#include "services/run_stop.h"

namespace {

// Renames in the process: a command line built from names on the disk would
// let a directory's name change what the command does.
void MoveDirectory(const char* szSource, const char* szTarget) {
  std::string szWhy;
  // A rename the map could not record first was refused, and the run stops: nothing to report here.
  if (!RenameDirectory(szSource, szTarget, szWhy) && !RunMustStop()) {
    std::cout << "Could not rename " << szSource << " to " << szTarget << ": " << szWhy << '\n';
  }
}

}  // namespace

void RenameDirectories(slash_type eSlash) {
  for (std::size_t uRow = 0; uRow < DIR_NAMES_COUNT && !RunMustStop(); ++uRow) {
    char szSource[BUFF_LEN];
    char szTarget[BUFF_LEN];
    if (!RenamePaths(szDir_Names[uRow], szSource, szTarget)) continue;
    SlashMaster(szSource, eSlash);
    SlashMaster(szTarget, eSlash);
    if (!FindPath(szSource, eSlash)) continue;
    MoveDirectory(szSource, szTarget);
  }
}
