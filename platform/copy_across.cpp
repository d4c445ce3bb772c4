// The move of a file to another file system; see copy_across.h.

#include "platform/copy_across.h"

#include <cerrno>
#include <cstdio>

#include "platform/layer.h"

namespace {

// Closes both descriptors; false when either close failed.
bool CloseBoth(int iSource, int iTarget) {
  bool bSource = SystemClose(iSource);
  bool bTarget = SystemClose(iTarget);
  return bSource && bTarget;
}

int CopyData(int iSource, int iTarget) {
  char acBlock[64 * 1024];
  for (int iBlock = 0;; ++iBlock) {
    long lRead = SystemRead(iSource, acBlock, sizeof acBlock);
    if (lRead == 0) return 0;
    if (lRead < 0) return EIO;
    if (ActiveFault() == FAULT_COPY_WRITE_FAILS && iBlock > 0) return ENOSPC;
    if (SystemWrite(iTarget, acBlock, static_cast<std::size_t>(lRead)) != lRead) return ENOSPC;
  }
}

// A hidden temporary file in the directory, created exclusively.
int CreateTemporary(const DirHandle& dir, char* szTemp, std::size_t uSize, int& iFile) {
  int iError = EEXIST;
  for (int i = 0; i < 1000 && iError == EEXIST; ++i) {
    std::snprintf(szTemp, uSize, ".yrma_2-%d.tmp", i);
    iError = Fs().CreateExclusive(dir, szTemp, true, iFile);
  }
  return iError;
}

}  // namespace

int CopyAcross(const DirHandle& fromDir, const char* szFrom, const DirHandle& toDir, const char* szTo) {
  char szTemp[32];
  int iTarget;
  int iError = CreateTemporary(toDir, szTemp, sizeof szTemp, iTarget);
  if (iError) return iError;
  int iSource;
  iError = Fs().OpenRead(fromDir, szFrom, iSource);
  if (iError) {
    SystemClose(iTarget);
    Fs().Remove(toDir, szTemp);
    return iError;
  }
  iError = CopyData(iSource, iTarget);
  if (!iError && !SystemCopyAttributes(iSource, iTarget)) iError = EIO;
  if (!iError && !SystemSync(iTarget)) iError = EIO;
  if (!CloseBoth(iSource, iTarget) && !iError) iError = EIO;
  if (!iError) iError = Fs().Rename(toDir, szTemp, toDir, szTo, false);
  if (iError) {
    Fs().Remove(toDir, szTemp);  // no part of a copy stays behind
    return iError;
  }
  iError = Fs().Remove(fromDir, szFrom);
  // The tune must not stay under both names: the complete copy goes again.
  if (iError) Fs().Remove(toDir, szTo);
  return iError;
}
