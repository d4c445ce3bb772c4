#include "run/dir_rename.h"

#include <cstddef>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "run/dir_names.h"

namespace {

// Renames in the process: a command line built from names on the disk would
// let a directory's name change what the command does.
void MoveDirectory(const char* szSource, const char* szTarget) {
  std::string szWhy;
  if (!RenameDirectory(szSource, szTarget, szWhy)) {
    std::cout << "Could not rename " << szSource << " to " << szTarget << ": " << szWhy << '\n';
  }
}

}  // namespace

void RenameDirectories(slash_type eSlash) {
  for (std::size_t uRow = 0; uRow < DIR_NAMES_COUNT; ++uRow) {
    char szSource[BUFF_LEN];
    char szTarget[BUFF_LEN];
    if (!RenamePaths(szDir_Names[uRow], szSource, szTarget)) continue;
    SlashMaster(szSource, eSlash);
    SlashMaster(szTarget, eSlash);
    if (!FindPath(szSource, eSlash)) continue;
    MoveDirectory(szSource, szTarget);
  }
}
