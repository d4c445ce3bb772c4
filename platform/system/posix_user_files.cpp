// The files the user names outside the collection on POSIX systems, such
// as a map: taken as typed, the system following every link on the way, as
// it would for the user.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "platform/system/posix_shared.h"

namespace {

#ifdef O_PATH
constexpr int DIR_LOOKUP_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no permission to read it
#else
constexpr int DIR_LOOKUP_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

std::error_code OpenUserDirectory(const char* szPath, UserFile& file) {
  file.strPath = szPath;
  std::string strText = szPath;
  std::size_t uSlash = strText.rfind('/');
  file.strName = uSlash == std::string::npos ? strText : strText.substr(uSlash + 1);
  file.strDir = uSlash == std::string::npos ? "." : uSlash == 0 ? "/" : strText.substr(0, uSlash);
  if (file.strName.empty() || IsDotName(file.strName.c_str())) return ErrnoError(EISDIR);
  // As typed: the system follows every link on the way, as it would for the user.
  file.iDir = open(file.strDir.c_str(), DIR_LOOKUP_FLAGS);
  return file.iDir >= 0 ? std::error_code() : LastError();
}

std::error_code UserDirectoryIsInCurrentTree(const UserFile& file, bool& bInside) {
  struct stat here, st;
  if (stat(".", &here) != 0) return LastError();
  int iFd = openat(file.iDir, ".", DIR_LOOKUP_FLAGS);
  if (iFd < 0) return LastError();
  // Up through ".." to the root: the current directory on the way means inside.
  for (;;) {
    if (fstat(iFd, &st) != 0) break;
    if (SameFile(st, here)) {
      close(iFd);
      bInside = true;
      return {};
    }
    int iUp = openat(iFd, "..", DIR_LOOKUP_FLAGS);
    struct stat up;
    if (iUp < 0 || fstat(iUp, &up) != 0) {
      if (iUp >= 0) close(iUp);
      break;
    }
    close(iFd);
    iFd = iUp;
    if (SameFile(up, st)) {  // the root is its own parent
      close(iFd);
      bInside = false;
      return {};
    }
  }
  std::error_code error = LastError();
  close(iFd);
  return error;
}

std::error_code OpenUserFile(UserFile& file, bool bCreate) {
  int iFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (bCreate) iFlags |= O_CREAT | O_EXCL;
  int iFile = openat(file.iDir, file.strName.c_str(), iFlags, 0666);
  if (iFile < 0) {
    int iError = errno;
    if (iError == ENOENT && !bCreate) return NothingThere();
    if (iError == ELOOP || iError == EISDIR) return NotARegularFile();
    return ErrnoError(iError);
  }
  struct stat st;
  if (fstat(iFile, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(iFile);
    return NotARegularFile();
  }
  file.iFile = iFile;
  return {};
}

std::error_code UserFileSize(const UserFile& file, long long& llSize) {
  struct stat st;
  llSize = -1;
  if (fstat(file.iFile, &st) != 0) return LastError();
  llSize = static_cast<long long>(st.st_size);
  return {};
}

std::error_code ReadUserFileAt(const UserFile& file, long long llOffset, void* pBuffer, std::size_t uCount,
                               std::size_t& uRead) {
  ssize_t n;
  do {
    n = pread(file.iFile, pBuffer, uCount, static_cast<off_t>(llOffset));
  } while (n < 0 && errno == EINTR);
  uRead = n > 0 ? static_cast<std::size_t>(n) : 0;
  return ErrorOf(n);
}

std::error_code AppendToUserFile(const UserFile& file, const std::string& strBytes) {
  // One write; only a short one is followed by another, which ends the line or tells why it could not.
  return WriteEveryByte(file.iFile, strBytes);
}

std::error_code SyncUserFile(const UserFile& file) { return fsync(file.iFile) == 0 ? std::error_code() : LastError(); }

std::error_code CloseUserFile(UserFile& file) {
  std::error_code error = file.iFile < 0 || close(file.iFile) == 0 ? std::error_code() : LastError();
  if (file.iDir >= 0) close(file.iDir);
  file.iFile = file.iDir = -1;
  return error;
}

std::error_code ReadUserFile(const char* szPath, std::string& strBytes) {
  strBytes.clear();
  // Opened first, then looked at: what is read is what was looked at.
  int iFile = open(szPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (iFile < 0) return LastError();
  struct stat st;
  std::error_code error = fstat(iFile, &st) != 0 ? LastError()
                          : S_ISREG(st.st_mode)  ? std::error_code()
                                                 : NotARegularFile();
  char acBlock[65536];
  while (!error) {
    ssize_t n = ReadSome(iFile, acBlock, sizeof acBlock);
    if (n <= 0) {
      error = ErrorOf(n);
      break;
    }
    strBytes.append(acBlock, static_cast<std::size_t>(n));
  }
  close(iFile);
  return error;
}

bool UserFileBesideExists(const UserFile& file, const std::string& strSuffix) {
  struct stat st;
  if (fstatat(file.iDir, (file.strName + strSuffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  // Whatever else keeps the name from being looked at may hide an entry of it, as on Windows.
  return errno != ENOENT;
}

namespace {

// The temporary file beside the user's file: hidden, and another name when one is taken.
const char* const USER_TEMP_SUFFIX = ".yrma_2-new";
constexpr int USER_TEMP_TRIES = 10;

// A new file in the directory, created exclusively and written whole: the
// mode and owner of like, with bTimes its times too, flushed to the disk.
// made receives what it is; on a failure nothing of it is left.
std::error_code WriteNewFile(int iDir, const std::string& strName, const std::string& strBytes, const struct stat& like,
                             bool bTimes, struct stat& made) {
  made = {};  // matches no file, should the file made not be looked at
  int iFile = openat(iDir, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (iFile < 0) return LastError();
  std::error_code error = ErrorOf(fstat(iFile, &made));
  if (!error) error = WriteEveryByte(iFile, strBytes);
  // Only root may give a file away: anyone else's new file stays theirs, which is no failure.
  if (!error && fchown(iFile, like.st_uid, like.st_gid) != 0 && errno != EPERM) error = LastError();
  // The owner is refused only by a file system that keeps no permission bits (vfat): every file has its own there.
  if (!error && fchmod(iFile, like.st_mode & 07777) != 0 && errno != EPERM) error = LastError();
  struct timespec times[2] = {like.st_atim, like.st_mtim};
  if (!error && bTimes) error = ErrorOf(futimens(iFile, times));
  if (!error) error = ErrorOf(fsync(iFile));
  if (close(iFile) != 0 && !error) error = LastError();
  if (error) RemoveOwnFile(iDir, strName.c_str(), made);
  return error;
}

// The new text in a temporary file of its own beside the file; strTemp receives its name.
std::error_code WriteUserTemporary(const UserFile& file, const std::string& strBytes, const struct stat& like,
                                   std::string& strTemp, struct stat& made) {
  std::error_code error;
  for (int iTry = 0; iTry < USER_TEMP_TRIES; ++iTry) {
    strTemp = "." + file.strName + USER_TEMP_SUFFIX + (iTry > 0 ? std::to_string(iTry) : "");
    error = WriteNewFile(file.iDir, strTemp, strBytes, like, false, made);
    if (error != std::errc::file_exists) break;
  }
  return error;
}

// The new name on the disk too, where the directory can be opened to flush it.
// (The handle of the directory may only look it up: it is opened again.)
void SyncUserDirectory(const UserFile& file) { SyncAt(file.iDir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// The new text written to a temporary file beside the file and renamed over it.
std::error_code ReplaceByTemporary(const UserFile& file, const std::string& strNew, const struct stat& opened) {
  std::string strTemp;
  struct stat temp;
  std::error_code error = WriteUserTemporary(file, strNew, opened, strTemp, temp);
  if (error) return error;
  // Whatever another process put in its place is never renamed over.
  bool bSame = NameStillHolds(file.iDir, file.strName.c_str(), opened);
  if (bSame) error = ErrorOf(renameat(file.iDir, strTemp.c_str(), file.iDir, file.strName.c_str()));
  if (bSame && !error) {
    SyncUserDirectory(file);
    return {};
  }
  RemoveOwnFile(file.iDir, strTemp.c_str(), temp);
  return bSame ? error : ChangedMeanwhile();
}

}  // namespace

std::error_code UpdateUserFile(UserFile& file, const std::string& strNew, const std::string& strKeepSuffix,
                               const std::string& strOld) {
  struct stat opened;
  bool bOpened = fstat(file.iFile, &opened) == 0;
  std::error_code error = bOpened ? std::error_code() : LastError();
  close(file.iFile);
  file.iFile = -1;
  if (error) return error;
  if (static_cast<unsigned long long>(opened.st_size) != strOld.size()) return ChangedMeanwhile();
  const std::string strKeep = file.strName + strKeepSuffix;
  struct stat kept;
  error = WriteNewFile(file.iDir, strKeep, strOld, opened, true, kept);
  if (error == std::errc::file_exists) return KeptCopyExists();
  if (error) return error;
  error = ReplaceByTemporary(file, strNew, opened);
  if (error) RemoveOwnFile(file.iDir, strKeep.c_str(), kept);
  return error;
}
