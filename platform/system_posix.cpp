// The disk of Linux and other POSIX systems as the layer's file system, and
// the process there: the files the user names outside the collection, and
// the signals that interrupt a run. Every call on the collection works
// relative to an open directory descriptor, so the kernel never walks the
// collection's path again, and a directory on the way cannot be swapped for
// a link between two calls.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/file_system.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace {

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

#ifdef O_NOATIME
constexpr int NO_ACCESS_TIME = O_NOATIME;
#else
constexpr int NO_ACCESS_TIME = 0;
#endif

// Reading leaves the access times alone where the system lets the user ask
// (the owner of the entry, or root), so that a run that only looks changes
// nothing; an entry of another owner is opened as it may be.
int OpenForReading(int iDir, const char* szName, int iFlags) {
  int iFd = openat(iDir, szName, iFlags | NO_ACCESS_TIME);
  if (iFd >= 0 || errno != EPERM || NO_ACCESS_TIME == 0) return iFd;
  return openat(iDir, szName, iFlags);
}

NodeKind KindFromDirent(unsigned char ucType) {
  switch (ucType) {
    case DT_DIR: return NODE_DIR;
    case DT_REG: return NODE_FILE;
    case DT_LNK: return NODE_LINK;
    case DT_UNKNOWN: return NODE_UNKNOWN;
    default: return NODE_OTHER;
  }
}

FileId IdOf(const struct stat& st) {
  FileId id;
  id.uVolume = static_cast<unsigned long long>(st.st_dev);
  id.uFile = static_cast<unsigned long long>(st.st_ino);
  return id;
}

NodeKind KindFromMode(mode_t mode) {
  if (S_ISDIR(mode)) return NODE_DIR;
  if (S_ISREG(mode)) return NODE_FILE;
  if (S_ISLNK(mode)) return NODE_LINK;
  return NODE_OTHER;
}

std::error_code LastError() { return ErrnoError(errno); }

// The error of a call that gives a negative value and sets errno when it fails.
std::error_code ErrorOf(long long llResult) { return llResult < 0 ? LastError() : std::error_code(); }

// The system's own refusal to replace, where it has one; EINVAL or ENOSYS
// when the file system does not take it.
std::error_code ExclusiveRename(int iFrom, const char* szFrom, int iTo, const char* szTo) {
#if defined(RENAME_NOREPLACE)
  return ErrorOf(renameat2(iFrom, szFrom, iTo, szTo, RENAME_NOREPLACE));
#elif defined(RENAME_EXCL)
  return ErrorOf(renameatx_np(iFrom, szFrom, iTo, szTo, RENAME_EXCL));
#else
  (void)iFrom, (void)szFrom, (void)iTo, (void)szTo;
  return ErrnoError(ENOSYS);
#endif
}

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

std::error_code WriteAll(int iFile, const std::string& strText) {
  std::size_t uDone = 0;
  while (uDone < strText.size()) {
    ssize_t lWritten = WriteSome(iFile, strText.data() + uDone, strText.size() - uDone);
    if (lWritten <= 0) return ErrnoError(lWritten < 0 ? errno : ENOSPC);
    uDone += static_cast<std::size_t>(lWritten);
  }
  return {};
}

// ---- Files of the run's own ----

// True when the name in the directory is still the very file opened.
bool NameStillHolds(int iDir, const char* szName, const struct stat& opened) {
  struct stat st;
  return fstatat(iDir, szName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == opened.st_dev &&
         st.st_ino == opened.st_ino;
}

// An existing file opened without creating or emptying anything, so that a
// link, a FIFO or a device never gets written to; ENOENT when there is none.
std::error_code OpenExistingOwnFile(int iDir, const char* szName, int& iFile, struct stat& st) {
  iFile = openat(iDir, szName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (iFile < 0) return LastError();
  std::error_code error = fstat(iFile, &st) != 0 ? LastError()
                          : S_ISREG(st.st_mode)  ? std::error_code()
                                                 : NotARegularFile();
  if (error) close(iFile);
  return error;
}

// Empties the file opened, or, when its name has other links, gives the
// name a new file: emptying it would empty the file under its other names.
std::error_code EmptyOwnFile(int iDir, const char* szName, mode_t mode, int& iFile, const struct stat& st) {
  if (st.st_nlink <= 1) {
    if (ftruncate(iFile, 0) == 0) return {};
    std::error_code error = LastError();
    close(iFile);
    return error;
  }
  close(iFile);
  if (NameStillHolds(iDir, szName, st) && unlinkat(iDir, szName, 0) != 0) return LastError();
  iFile = openat(iDir, szName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  return ErrorOf(iFile);
}

std::error_code OpenOwnFileAt(int iDir, const char* szName, mode_t mode, int& iFile) {
  // A name that another process makes or swaps meanwhile is looked at again, a few times.
  std::error_code error = ErrnoError(ENOENT);
  for (int iTry = 0; iTry < 3; ++iTry) {
    struct stat st;
    error = OpenExistingOwnFile(iDir, szName, iFile, st);
    if (!error) {
      error = EmptyOwnFile(iDir, szName, mode, iFile, st);
    } else if (error == std::errc::no_such_file_or_directory) {
      iFile = openat(iDir, szName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      error = ErrorOf(iFile);
    }
    if (error != std::errc::file_exists) break;
  }
  return error;
}

// Removes the name when it still holds the file this run made there.
void RemoveOwnFile(int iDir, const char* szName, const struct stat& made) {
  if (NameStillHolds(iDir, szName, made)) unlinkat(iDir, szName, 0);
}

// The temporary file with the whole text, on the disk, with the mode given;
// written receives what the file is, so that only that very file is renamed.
std::error_code WriteTemporary(int iDir, const char* szTemp, const std::string& strText, mode_t mode,
                               struct stat& written) {
  int iFile;
  std::error_code error = OpenOwnFileAt(iDir, szTemp, 0600, iFile);
  if (error) return error;
  error = ErrorOf(fstat(iFile, &written));
  if (!error) error = WriteAll(iFile, strText);
  if (!error) error = ErrorOf(fchmod(iFile, mode));
  if (!error) error = ErrorOf(fsync(iFile));
  if (close(iFile) != 0 && !error) error = LastError();
  if (error) RemoveOwnFile(iDir, szTemp, written);
  return error;
}

// Every ASCII letter of the name in the other case.
std::string WithLetterCaseSwapped(const char* szName) {
  std::string strOut = szName;
  for (char& c : strOut) c = c == AsciiUpper(c) ? AsciiLower(c) : AsciiUpper(c);
  return strOut;
}

// Whether a listing holds exactly this name.
class ExactNameFinder : public ListSink {
 public:
  explicit ExactNameFinder(const std::string& strName) : strName_(strName) {}
  void Entry(const char* szName, NodeKind) override { bFound = bFound || strName_ == szName; }
  void Unreadable(const std::string&) override {}
  bool bFound = false;

 private:
  std::string strName_;
};

class PosixDisk : public FileSystem {
 public:
  bool ChangesTheDisk() const override { return true; }
  // Asked of the entry itself: a file system may fold letter case in one
  // directory and not in another (ext4), and a mount may fold where its
  // parent does not.
  bool FoldsCase(const DirHandle& dir, const char* szName) override {
    std::string strOther = WithLetterCaseSwapped(szName);
    struct stat st;
    if (strOther == szName || fstatat(dir.iFd, strOther.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Found: the same entry, unless the directory holds that spelling as an entry of its own.
    ExactNameFinder finder(strOther);
    return !List(dir, finder) && !finder.bFound;
  }

  std::error_code OpenStart(const std::string& strStart, DirHandle& dir) override {
    // The start itself may be reached through a link.
    dir.iFd = OpenForReading(AT_FDCWD, strStart.c_str(), DIR_FLAGS & ~O_NOFOLLOW);
    if (dir.iFd < 0) return LastError();
    dir.strPath = dir.strDisk = strStart;
    return {};
  }

  std::error_code OpenDir(const DirHandle& parent, const char* szName, DirHandle& dir) override {
    dir.iFd = OpenForReading(parent.iFd, szName, DIR_FLAGS);
    if (dir.iFd < 0) return ErrnoError(errno == ELOOP ? ENOTDIR : errno);
    dir.strPath = JoinedPath(parent.strPath, szName);
    dir.strDisk = JoinedPath(parent.strDisk, szName);
    return {};
  }

  std::error_code Reopen(const DirHandle& dir, DirHandle& again) override {
    again.iFd = OpenForReading(dir.iFd, ".", DIR_FLAGS);
    if (again.iFd < 0) return LastError();
    again.strPath = dir.strPath;
    again.strDisk = dir.strDisk;
    return {};
  }

  void CloseDir(DirHandle& dir) override {
    if (dir.iFd >= 0) close(dir.iFd);
    dir.iFd = -1;
  }

  std::error_code List(const DirHandle& dir, ListSink& sink) override {
    int iFd = OpenForReading(dir.iFd, ".", DIR_FLAGS);
    if (iFd < 0) return LastError();
    DIR* pDir = fdopendir(iFd);
    if (!pDir) {
      std::error_code error = LastError();
      close(iFd);
      return error;
    }
    std::error_code error;
    for (;;) {
      errno = 0;
      dirent* pEntry = readdir(pDir);
      if (!pEntry) {
        error = LastError();  // none at the end, a cause when reading failed part way
        break;
      }
      if (pEntry->d_name[0] == '.') continue;  // ".", ".." and hidden entries
      sink.Entry(pEntry->d_name, KindFromDirent(pEntry->d_type));
    }
    closedir(pDir);
    return error;
  }

  bool MayChange(const DirHandle& dir) override { return faccessat(dir.iFd, ".", W_OK | X_OK, AT_EACCESS) == 0; }

  NodeKind KindOf(const DirHandle& dir, const char* szName) override {
    struct stat st;
    if (fstatat(dir.iFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) return NODE_MISSING;
    return KindFromMode(st.st_mode);
  }

  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override {
    // Never blocks: something that was swapped for a FIFO reads nothing.
    iFile = OpenForReading(dir.iFd, szName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return ErrorOf(iFile);
  }

  std::error_code CreateExclusive(const DirHandle& dir, const char* szName, bool, int& iFile) override {
    // A name that begins with '.' is what hides an entry here.
    iFile = openat(dir.iFd, szName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return ErrorOf(iFile);
  }

  std::error_code Rename(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo) override {
    return ErrorOf(renameat(from.iFd, szFrom, to.iFd, szTo));
  }

  std::error_code RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                  const char* szTo) override {
    return ExclusiveRename(from.iFd, szFrom, to.iFd, szTo);
  }

  std::error_code Remove(const DirHandle& dir, const char* szName) override {
    return ErrorOf(unlinkat(dir.iFd, szName, 0));
  }

  std::error_code GetMode(const DirHandle& dir, const char* szName, int& iMode) override {
    struct stat st;
    if (fstatat(dir.iFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    iMode = static_cast<int>(st.st_mode & 07777);
    return {};
  }

  std::error_code SetMode(const DirHandle& dir, const char* szName, int iMode) override {
    return ErrorOf(fchmodat(dir.iFd, szName, static_cast<mode_t>(iMode), 0));
  }

  std::error_code ReplaceWithText(const DirHandle& tempDir, const char* szTemp, const DirHandle& dir,
                                  const char* szName, const std::string& strText) override {
    struct stat st;
    if (fstatat(dir.iFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    struct stat written = {};
    std::error_code error = WriteTemporary(tempDir.iFd, szTemp, strText, st.st_mode & 07777, written);
    if (error) return error;
    // Whatever another process put in its place is never renamed over the document.
    if (!NameStillHolds(tempDir.iFd, szTemp, written)) return NotARegularFile();
    error = ErrorOf(renameat(tempDir.iFd, szTemp, dir.iFd, szName));
    if (error) {
      RemoveOwnFile(tempDir.iFd, szTemp, written);
      return error;
    }
    fsync(dir.iFd);  // the new name itself on the disk too
    return {};
  }

  std::error_code OpenOwnFile(const DirHandle& dir, const char* szName, int iMode, int& iFile) override {
    return OpenOwnFileAt(dir.iFd, szName, static_cast<mode_t>(iMode), iFile);
  }

  std::error_code SyncEntry(const DirHandle& dir, const char* szName) override {
    int iFile = openat(dir.iFd, szName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (iFile < 0) return LastError();
    std::error_code error = ErrorOf(fsync(iFile));
    close(iFile);
    return error;
  }

  std::error_code IdOfEntry(const DirHandle& dir, const char* szName, FileId& id) override {
    struct stat st;
    if (fstatat(dir.iFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    id = IdOf(st);
    return {};
  }

  std::error_code Read(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uRead) override {
    ssize_t n = ReadSome(iFile, pBuffer, uCount);
    uRead = n < 0 ? 0 : static_cast<std::size_t>(n);
    return ErrorOf(n);
  }

  std::error_code Write(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uWritten) override {
    ssize_t n = WriteSome(iFile, pBuffer, uCount);
    uWritten = n < 0 ? 0 : static_cast<std::size_t>(n);
    return ErrorOf(n);
  }

  std::error_code Skip(int iFile, long lCount) override { return ErrorOf(lseek(iFile, lCount, SEEK_CUR)); }

  std::error_code Close(int iFile) override { return ErrorOf(close(iFile)); }

  std::error_code Sync(int iFile) override { return ErrorOf(fsync(iFile)); }

  std::error_code CopyAttributes(int iSource, int iTarget) override {
    struct stat st;
    if (fstat(iSource, &st) != 0) return LastError();
    std::error_code error = ErrorOf(fchmod(iTarget, st.st_mode & 07777));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    std::error_code timeError = ErrorOf(futimens(iTarget, times));
    return error ? error : timeError;
  }

  std::error_code IdOfOpen(int iFile, FileId& id) override {
    struct stat st;
    if (fstat(iFile, &st) != 0) return LastError();
    id = IdOf(st);
    return {};
  }
};

}  // namespace

FileSystem& DiskFileSystem() {
  // Never destroyed: a file of the run's own still open when the process
  // ends is closed through it.
  static PosixDisk* const pDisk = new PosixDisk;
  return *pDisk;
}

std::size_t SystemRootLength(const char* szPath) { return szPath[0] == '/' ? 1 : 0; }

void PrepareConsole() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> vArguments;
  for (int i = 1; i < argc; ++i) vArguments.emplace_back(argv[i]);
  return vArguments;
}

// ---- A file the user names -------------------------------------------------

namespace {

#ifdef O_PATH
constexpr int DIR_LOOKUP_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no permission to read it
#else
constexpr int DIR_LOOKUP_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool SameDirectory(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool WhyFailed(std::string& strWhy, const std::error_code& error) {
  strWhy = error.message();
  return false;
}

}  // namespace

bool OpenUserDirectory(const char* szPath, UserFile& file, std::string& strWhy) {
  file.strPath = szPath;
  std::string strText = szPath;
  std::size_t uSlash = strText.rfind('/');
  file.strName = uSlash == std::string::npos ? strText : strText.substr(uSlash + 1);
  file.strDir = uSlash == std::string::npos ? "." : uSlash == 0 ? "/" : strText.substr(0, uSlash);
  if (file.strName.empty() || IsDotName(file.strName.c_str())) return WhyFailed(strWhy, ErrnoError(EISDIR));
  // As typed: the system follows every link on the way, as it would for the user.
  file.iDir = open(file.strDir.c_str(), DIR_LOOKUP_FLAGS);
  return file.iDir >= 0 || WhyFailed(strWhy, LastError());
}

bool UserDirectoryIsInCurrentTree(const UserFile& file, bool& bInside, std::string& strWhy) {
  struct stat here, st;
  if (stat(".", &here) != 0) return WhyFailed(strWhy, LastError());
  int iFd = openat(file.iDir, ".", DIR_LOOKUP_FLAGS);
  if (iFd < 0) return WhyFailed(strWhy, LastError());
  // Up through ".." to the root: the current directory on the way means inside.
  for (;;) {
    if (fstat(iFd, &st) != 0) break;
    if (SameDirectory(st, here)) {
      close(iFd);
      bInside = true;
      return true;
    }
    int iUp = openat(iFd, "..", DIR_LOOKUP_FLAGS);
    struct stat up;
    if (iUp < 0 || fstat(iUp, &up) != 0) {
      if (iUp >= 0) close(iUp);
      break;
    }
    close(iFd);
    iFd = iUp;
    if (SameDirectory(up, st)) {  // the root is its own parent
      close(iFd);
      bInside = false;
      return true;
    }
  }
  std::error_code error = LastError();
  close(iFd);
  return WhyFailed(strWhy, error);
}

UserFileResult OpenUserFile(UserFile& file, bool bCreate, std::string& strWhy) {
  int iFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (bCreate) iFlags |= O_CREAT | O_EXCL;
  int iFile = openat(file.iDir, file.strName.c_str(), iFlags, 0666);
  if (iFile < 0) {
    int iError = errno;
    if (iError == ENOENT && !bCreate) return USER_FILE_MISSING;
    if (iError == ELOOP || iError == EISDIR) return USER_FILE_NOT_PLAIN;
    strWhy = ErrnoError(iError).message();
    return USER_FILE_FAILED;
  }
  struct stat st;
  if (fstat(iFile, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(iFile);
    return USER_FILE_NOT_PLAIN;
  }
  file.iFile = iFile;
  return USER_FILE_OPEN;
}

long long UserFileSize(const UserFile& file) {
  struct stat st;
  return fstat(file.iFile, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

long ReadUserFileAt(const UserFile& file, long long llOffset, void* pBuffer, std::size_t uCount) {
  ssize_t n;
  do {
    n = pread(file.iFile, pBuffer, uCount, static_cast<off_t>(llOffset));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool AppendToUserFile(const UserFile& file, const std::string& strBytes, std::string& strWhy) {
  // One write; only a short one is followed by another, which ends the line or tells why it could not.
  std::error_code error = WriteAll(file.iFile, strBytes);
  return !error || WhyFailed(strWhy, error);
}

bool SyncUserFile(const UserFile& file, std::string& strWhy) {
  return fsync(file.iFile) == 0 || WhyFailed(strWhy, LastError());
}

bool CloseUserFile(UserFile& file) {
  bool bClosed = file.iFile < 0 || close(file.iFile) == 0;
  if (file.iDir >= 0) close(file.iDir);
  file.iFile = file.iDir = -1;
  return bClosed;
}

bool ReadUserFile(const char* szPath, std::string& strBytes, std::string& strWhy) {
  strBytes.clear();
  // Opened first, then looked at: what is read is what was looked at.
  int iFile = open(szPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (iFile < 0) return WhyFailed(strWhy, LastError());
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
  return !error || WhyFailed(strWhy, error);
}

bool ReadWholeUserFile(const UserFile& file, std::string& strBytes, std::string& strWhy) {
  strBytes.clear();
  char acBlock[65536];
  for (;;) {
    long n = ReadUserFileAt(file, static_cast<long long>(strBytes.size()), acBlock, sizeof acBlock);
    if (n < 0) return WhyFailed(strWhy, LastError());
    if (n == 0) return true;
    strBytes.append(acBlock, static_cast<std::size_t>(n));
  }
}

bool UserFileBesideExists(const UserFile& file, const std::string& strSuffix) {
  struct stat st;
  return fstatat(file.iDir, (file.strName + strSuffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

const char* const USER_FILE_CHANGED = "it was changed by someone else meanwhile";
// The temporary file beside the user's file: hidden, and another name when one is taken.
const char* const USER_TEMP_SUFFIX = ".yrma_2-new";
constexpr int USER_TEMP_TRIES = 10;

// A new file in the directory, created exclusively and written whole: the
// mode and owner of like, with bTimes its times too, flushed to the disk.
// made receives what it is; on a failure nothing of it is left.
std::error_code WriteNewFile(int iDir, const std::string& strName, const std::string& strBytes, const struct stat& like,
                             bool bTimes, struct stat& made) {
  int iFile = openat(iDir, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (iFile < 0) return LastError();
  std::error_code error = ErrorOf(fstat(iFile, &made));
  if (!error) error = WriteAll(iFile, strBytes);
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
void SyncUserDirectory(const UserFile& file) {
  int iDir = openat(file.iDir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (iDir < 0) return;
  fsync(iDir);
  close(iDir);
}

// The new text written to a temporary file beside the file and renamed over
// it; false, with strWhy, when it was not.
bool ReplaceByTemporary(const UserFile& file, const std::string& strNew, const struct stat& opened,
                        std::string& strWhy) {
  std::string strTemp;
  struct stat temp;
  std::error_code error = WriteUserTemporary(file, strNew, opened, strTemp, temp);
  if (error) return WhyFailed(strWhy, error);
  // Whatever another process put in its place is never renamed over.
  bool bSame = NameStillHolds(file.iDir, file.strName.c_str(), opened);
  if (bSame) error = ErrorOf(renameat(file.iDir, strTemp.c_str(), file.iDir, file.strName.c_str()));
  if (bSame && !error) {
    SyncUserDirectory(file);
    return true;
  }
  RemoveOwnFile(file.iDir, strTemp.c_str(), temp);
  strWhy = bSame ? error.message() : USER_FILE_CHANGED;
  return false;
}

UserFileUpdate NotUpdated(std::string& strWhy, const std::string& strReason) {
  strWhy = strReason;
  return USER_FILE_NOT_UPDATED;
}

}  // namespace

UserFileUpdate UpdateUserFile(UserFile& file, const std::string& strNew, const std::string& strKeepSuffix,
                              const std::string& strOld, std::string& strWhy) {
  struct stat opened;
  bool bOpened = fstat(file.iFile, &opened) == 0;
  std::error_code error = bOpened ? std::error_code() : LastError();
  close(file.iFile);
  file.iFile = -1;
  if (error) return NotUpdated(strWhy, error.message());
  if (static_cast<unsigned long long>(opened.st_size) != strOld.size()) return NotUpdated(strWhy, USER_FILE_CHANGED);
  const std::string strKeep = file.strName + strKeepSuffix;
  struct stat kept;
  error = WriteNewFile(file.iDir, strKeep, strOld, opened, true, kept);
  if (error == std::errc::file_exists) return USER_FILE_KEEP_TAKEN;
  if (error) return NotUpdated(strWhy, error.message());
  if (ReplaceByTemporary(file, strNew, opened, strWhy)) return USER_FILE_UPDATED;
  RemoveOwnFile(file.iDir, strKeep.c_str(), kept);
  return USER_FILE_NOT_UPDATED;
}

// ---- Interruptions ---------------------------------------------------------

namespace {

const int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int INTERRUPTION_COUNT = sizeof INTERRUPTIONS / sizeof INTERRUPTIONS[0];
volatile std::sig_atomic_t g_iInterruption = 0;
// Which of them the run catches: one ignored from the start (nohup) stays ignored.
volatile std::sig_atomic_t g_abCaught[INTERRUPTION_COUNT] = {};

extern "C" void OnInterruption(int iSignal) {
  if (g_iInterruption == 0) g_iInterruption = iSignal;
  // The next one ends the process at once: every move is a single rename.
  for (int i = 0; i < INTERRUPTION_COUNT; ++i) {
    if (g_abCaught[i]) signal(INTERRUPTIONS[i], SIG_DFL);
  }
}

}  // namespace

void KeepInterruptionsFromThisThread() {
  sigset_t set;
  sigemptyset(&set);
  for (int iSignal : INTERRUPTIONS) sigaddset(&set, iSignal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void CatchInterruptions() {
  struct sigaction sa = {};
  sa.sa_handler = OnInterruption;
  sigemptyset(&sa.sa_mask);
  for (int iSignal : INTERRUPTIONS) sigaddset(&sa.sa_mask, iSignal);
  // Calls under way go on: the console and the files see no interrupted call.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < INTERRUPTION_COUNT; ++i) {
    struct sigaction before;
    if (sigaction(INTERRUPTIONS[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;  // nohup, say
    g_abCaught[i] = sigaction(INTERRUPTIONS[i], &sa, nullptr) == 0;
  }
}

bool Interrupted() { return g_iInterruption != 0; }

void EndAsInterrupted() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  int iSignal = g_iInterruption != 0 ? static_cast<int>(g_iInterruption) : SIGINT;
  signal(iSignal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, iSignal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(iSignal);
  _exit(128 + iSignal);
}
