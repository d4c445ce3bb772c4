#include "services/file_move.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "services/path_utils.h"

namespace {

// The last separator this system knows in the path, or null without one.
const char* LastSeparator(const char* szPath) {
  const char* pLast = nullptr;
  for (const char* p = szPath; *p; ++p) {
    if (IsPlatformSeparator(*p)) pLast = p;
  }
  return pLast;
}

}  // namespace

bool AppendSourceToDest(const char* szSource, const char* szDest, char* szOut, int iOutSize) {
  const char* pSep = LastSeparator(szSource);
  const char* szBase = pSep ? pSep + 1 : szSource;
  std::size_t uDestLen = std::strlen(szDest);
  int iWritten;
  if (uDestLen > 0 && IsPlatformSeparator(szDest[uDestLen - 1])) {
    iWritten = std::snprintf(szOut, static_cast<std::size_t>(iOutSize), "%s%s", szDest, szBase);
  } else if (pSep) {
    iWritten = std::snprintf(szOut, static_cast<std::size_t>(iOutSize), "%s%s", szDest, pSep);
  } else {
    iWritten = std::snprintf(szOut, static_cast<std::size_t>(iOutSize), "%s/%s", szDest, szBase);
  }
  if (iWritten < 0 || iWritten >= iOutSize) {
    // A cut path would name some other file.
    if (iOutSize > 0) szOut[0] = '\0';
    return false;
  }
  return true;
}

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
  if (std::error_code error = MoveFileNoReplace(szSource, szTarget)) {
    // The second try counts only where the new name is a directory to move into.
    bool bIntoDirectory = IsDir(szDest);
    if (!AppendSourceToDest(szSource, szDest, szTarget, BUFF_LEN)) {
      ReportNotMoved(szSource, szDest, error.message(), stop);
      return 2;
    }
    if (std::error_code inside = MoveFileNoReplace(szSource, szTarget)) {
      if (bIntoDirectory) {
        ReportNotMoved(szSource, szTarget, inside.message(), stop);
      } else {
        ReportNotMoved(szSource, szDest, error.message(), stop);
      }
      return 2;
    }
  }
  std::cout << szTarget << '\n';
  return 0;
}
