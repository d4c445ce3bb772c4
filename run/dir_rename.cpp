#include "run/dir_rename.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "run/dir_names.h"

namespace {

// Formats into a BUFF_LEN buffer; false when the text would not fit.
bool FormatPath(char* szOut, const char* szFormat, const char* szName) {
  int iWritten = std::snprintf(szOut, BUFF_LEN, szFormat, szName);
  return iWritten >= 0 && iWritten < BUFF_LEN;
}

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
  bool bInVarious = false;
  for (const char* const* ppEntry = szDir_Names; *ppEntry; ppEntry += 2) {
    const char* szOld = ppEntry[0];
    const char* szNew = ppEntry[1];
    char szSource[BUFF_LEN];
    char szTarget[BUFF_LEN];
    bool bFits;
    if (bInVarious) {
      bFits = FormatPath(szSource, ".\\VARIOUS\\%s", szOld) && FormatPath(szTarget, "VARIOUS\\%s", szNew);
    } else {
      bFits = FormatPath(szSource, ".\\%s", szOld) && FormatPath(szTarget, "%s", szNew);
      // The pair that gives VARIOUS its final name opens the section inside it.
      if (std::strstr(szSource, "VARIOUS_")) bInVarious = true;
    }
    if (!bFits) continue;
    SlashMaster(szSource, eSlash);
    SlashMaster(szTarget, eSlash);
    if (!FindPath(szSource, eSlash)) continue;
    MoveDirectory(szSource, szTarget);
  }
}
