#include "services/file_move.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "services/file_copy.h"
#include "services/path_utils.h"

int FileMove(const char* szSource, const char* szDest) {
  // No bytes are copied, so a new path may be as long as the path buffer holds.
  char szTarget[BUFF_LEN];
  int iWritten = std::snprintf(szTarget, sizeof szTarget, "%s", szDest);
  if (iWritten < 0 || iWritten >= BUFF_LEN) return 2;
  std::string szWhy;
  if (!MoveFileNoReplace(szSource, szTarget, szWhy)) {
    if (!AppendSourceToDest(szSource, szDest, szTarget, BUFF_LEN)) return 2;
    if (!MoveFileNoReplace(szSource, szTarget, szWhy)) return 2;
  }
  std::cout << szTarget << '\n';
  return 0;
}
