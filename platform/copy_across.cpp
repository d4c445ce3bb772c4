// The move of a file where a rename cannot do it: a copy to the other file
// system, put in place only once it is whole.

#include "platform/copy_across.h"

#include <cerrno>
#include <cstdio>

#include "platform/layer.h"

namespace {

// The second file is closed even when the first close fails; the first
// failure, if any.
std::error_code CloseBoth(int iSource, int iTarget) {
  std::error_code source = Fs().Close(iSource);
  std::error_code target = Fs().Close(iTarget);
  return source ? source : target;
}

// The system's reason when a read or a write fails; a write that stores
// less than it was given is ENOSPC.
std::error_code CopyData(int iSource, int iTarget) {
  char acBlock[64 * 1024];
  for (;;) {
    std::size_t uRead;
    std::error_code error = Fs().Read(iSource, acBlock, sizeof acBlock, uRead);
    if (error || uRead == 0) return error;
    std::size_t uWritten;
    error = Fs().Write(iTarget, acBlock, uRead, uWritten);
    if (error) return error;
    if (uWritten != uRead) return ErrnoError(ENOSPC);
  }
}

// A hidden temporary file of the first name that is free: another program's
// may lie there.
std::error_code CreateTemporary(const DirHandle& dir, char* szTemp, std::size_t uSize, int& iFile) {
  std::error_code error = ErrnoError(EEXIST);
  for (int i = 0; i < 1000 && error == std::errc::file_exists; ++i) {
    std::snprintf(szTemp, uSize, ".yrma_2-%d.tmp", i);
    error = Fs().CreateExclusive(dir, szTemp, true, iFile);
  }
  return error;
}

}  // namespace

std::error_code CopyAcross(const DirHandle& fromDir, const char* szFrom, const DirHandle& toDir, const char* szTo) {
  char szTemp[32];
  int iTarget;
  std::error_code error = CreateTemporary(toDir, szTemp, sizeof szTemp, iTarget);
  if (error) return error;
  int iSource;
  error = Fs().OpenRead(fromDir, szFrom, iSource);
  if (error) {
    Fs().Close(iTarget);
    Fs().Remove(toDir, szTemp);
    return error;
  }
  error = CopyData(iSource, iTarget);
  if (!error) error = Fs().CopyAttributes(iSource, iTarget);
  if (!error) error = Fs().Sync(iTarget);
  std::error_code closing = CloseBoth(iSource, iTarget);
  if (!error) error = closing;
  if (!error) error = RenameWithoutReplacing(toDir, szTemp, toDir, szTo);
  if (error) {
    Fs().Remove(toDir, szTemp);  // no part of a copy stays behind
    return error;
  }
  error = Fs().Remove(fromDir, szFrom);
  // The tune must not stay under both names: the complete copy goes again.
  if (error) Fs().Remove(toDir, szTo);
  return error;
}
