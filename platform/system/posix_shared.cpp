// What more than one room of the POSIX adapters asks of the system.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/system/posix_shared.h"

std::error_code LastError() { return ErrnoError(errno); }

// The error of a call that gives a negative value and sets errno when it fails.
std::error_code ErrorOf(long long llResult) { return llResult < 0 ? LastError() : std::error_code(); }

// A read that a signal does not cut short; -1 on failure.
ssize_t ReadSome(int iFile, void* pBuffer, std::size_t uCount) {
  ssize_t n;
  do {
    n = read(iFile, pBuffer, uCount);
  } while (n < 0 && errno == EINTR);
  return n;
}

// A write that a signal does not cut short; -1 on failure.
ssize_t WriteSome(int iFile, const void* pBuffer, std::size_t uCount) {
  ssize_t n;
  do {
    n = write(iFile, pBuffer, uCount);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Every byte of the text, however few each write takes; a write that stores
// nothing means no room.
std::error_code WriteEveryByte(int iFile, const std::string& strText) {
  std::size_t uDone = 0;
  while (uDone < strText.size()) {
    ssize_t lWritten = WriteSome(iFile, strText.data() + uDone, strText.size() - uDone);
    if (lWritten <= 0) return ErrnoError(lWritten < 0 ? errno : ENOSPC);
    uDone += static_cast<std::size_t>(lWritten);
  }
  return {};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::error_code SyncAt(int iDir, const char* szName, int iFlags) {
  int iFile = openat(iDir, szName, iFlags);
  if (iFile < 0) return LastError();
  std::error_code error = ErrorOf(fsync(iFile));
  close(iFile);
  return error;
}

bool NameStillHolds(int iDir, const char* szName, const struct stat& opened) {
  struct stat st;
  return fstatat(iDir, szName, &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, opened);
}

void RemoveOwnFile(int iDir, const char* szName, const struct stat& made) {
  if (NameStillHolds(iDir, szName, made)) unlinkat(iDir, szName, 0);
}
