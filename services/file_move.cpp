#include "services/file_move.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "services/file_copy.h"
#include "services/path_utils.h"

void ReportNotMoved(const char* szSource, const char* szTarget, const std::string& strWhy, const RunStop& stop) {
  if (stop.RunMustStop()) return;
  std::cerr << "Could not move " << szSource;
  if (szTarget) std::cerr << " to " << szTarget;
  std::cerr << ": " << strWhy << '\n';
}

int FileMove(const char* szSource, const char* szDest, const RunStop& stop) {
  // The new path may be as long as any path that the walk builds.
  char szTarget[BUFF_LEN];
  int iWritten = std::snprintf(szTarget, sizeof szTarget, "%s", szDest);
  if (iWritten < 0 || iWritten >= BUFF_LEN) return 2;
  std::string strWhy;
  if (!MoveFileNoReplace(szSource, szTarget, strWhy)) {
    // The second try counts only where the new name is a directory to move into.
    bool bIntoDirectory = IsDir(szDest);
    if (!AppendSourceToDest(szSource, szDest, szTarget, BUFF_LEN)) {
      ReportNotMoved(szSource, szDest, strWhy, stop);
      return 2;
    }
    std::string strWhyInside;
    if (!MoveFileNoReplace(szSource, szTarget, strWhyInside)) {
      if (bIntoDirectory) {
        ReportNotMoved(szSource, szTarget, strWhyInside, stop);
      } else {
        ReportNotMoved(szSource, szDest, strWhy, stop);
      }
      return 2;
    }
  }
  std::cout << szTarget << '\n';
  return 0;
}
