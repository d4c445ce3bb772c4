#include "services/file_copy.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/platform.h"

namespace {

// The last separator this system knows in the path, or null without one.
const char* LastSeparator(const char* szPath) {
  const char* pLast = nullptr;
  for (const char* p = szPath; *p; ++p) {
    if (IsPlatformSeparator(*p)) pLast = p;
  }
  return pLast;
}

bool CopyBounded(char* szOut, int iOutSize, const char* szIn) {
  int iWritten = std::snprintf(szOut, static_cast<std::size_t>(iOutSize), "%s", szIn);
  return iWritten >= 0 && iWritten < iOutSize;
}

// Creates the target, or the source's base name inside it; -1 when neither works.
int CreateTarget(const char* szSource, const char* szDest, char* szTarget) {
  int iTarget = CreateFileExclusive(szTarget);
  if (iTarget >= 0) return iTarget;
  if (!AppendSourceToDest(szSource, szDest, szTarget, COPY_TARGET_LEN)) return -1;
  return CreateFileExclusive(szTarget);
}

// Moves every byte; 0 when all arrived, -1 on a failed read, or the size of
// the block that a write did not store whole.
int CopyBlocks(int iSource, int iTarget) {
  char acBlock[COPY_BLOCK_LEN];
  for (;;) {
    long lRead = ReadFileBytes(iSource, acBlock, sizeof acBlock);
    if (lRead == 0) return 0;
    if (lRead < 0) return -1;
    if (WriteFileBytes(iTarget, acBlock, static_cast<std::size_t>(lRead)) != lRead) {
      return static_cast<int>(lRead);
    }
  }
}

}  // namespace

int FileCopy(const char* szSource, const char* szDest) {
  char szTarget[COPY_TARGET_LEN];
  if (!CopyBounded(szTarget, sizeof szTarget, szDest)) return 2;
  int iSource = OpenFileForReading(szSource);
  if (iSource < 0) return 1;
  int iTarget = CreateTarget(szSource, szDest, szTarget);
  if (iTarget < 0) {
    CloseFile(iSource);
    return 2;
  }
  int iResult = CopyBlocks(iSource, iTarget);
  if (iResult == 0) CopyFileAttributes(iSource, iTarget);
  CloseFile(iSource);
  // A close that fails may have lost data that the writes seemed to store.
  if (!CloseFile(iTarget) && iResult == 0) iResult = -1;
  if (iResult != 0) {
    // An incomplete copy under a tune's new name would pass for the tune.
    RemoveFile(szTarget);
    return iResult;
  }
  std::cout << szTarget << '\n';
  return 0;
}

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
