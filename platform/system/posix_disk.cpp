// The disk of Linux and other POSIX systems as the layer's file system.
// Every call on the collection works relative to an open directory
// descriptor, so the kernel never walks the collection's path again, and a
// directory on the way cannot be swapped for a link between two calls.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_system.h"
#include "platform/names.h"
#include "platform/system/posix_shared.h"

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

// ---- Files of the run's own ----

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

// The temporary file with the whole text, on the disk, with the mode given;
// written receives what the file is, so that only that very file is renamed.
std::error_code WriteTemporary(int iDir, const char* szTemp, const std::string& strText, mode_t mode,
                               struct stat& written) {
  int iFile;
  std::error_code error = OpenOwnFileAt(iDir, szTemp, 0600, iFile);
  if (error) return error;
  error = ErrorOf(fstat(iFile, &written));
  if (!error) error = WriteEveryByte(iFile, strText);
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

// An entry of a listing, as a listing hands it on: "." and ".." and hidden
// entries left out.
void HandOn(const char* szName, unsigned char ucType, ListSink& sink) {
  if (szName[0] == '.') return;
  sink.Entry(szName, KindFromDirent(ucType));
}

// The handle that reached the directory reads it: a second open would be one
// more request on a share. It is read from its start, wherever a listing
// before left it.
#ifdef __linux__
// The system's own call, into a buffer: the C library's listing of a handle
// would first ask the directory's attributes (one more request on a share)
// and duplicate the handle.
std::error_code ListThroughHandle(int iDir, ListSink& sink) {
  if (lseek(iDir, 0, SEEK_SET) != 0) return LastError();
  alignas(dirent64) char acBuffer[32 * 1024];
  for (;;) {
    ssize_t nRead = getdents64(iDir, acBuffer, sizeof acBuffer);
    if (nRead < 0) return LastError();  // a cause when reading failed part way
    if (nRead == 0) return {};
    for (ssize_t nAt = 0; nAt < nRead;) {
      const dirent64* pEntry = reinterpret_cast<const dirent64*>(acBuffer + nAt);
      HandOn(pEntry->d_name, pEntry->d_type, sink);
      nAt += pEntry->d_reclen;
    }
  }
}
#else
std::error_code ListThroughHandle(int iDir, ListSink& sink) {
  // The copy shares its place, hence the rewind.
  int iFd = fcntl(iDir, F_DUPFD_CLOEXEC, 0);
  if (iFd < 0) return LastError();
  DIR* pDir = fdopendir(iFd);
  if (!pDir) {
    std::error_code error = LastError();
    close(iFd);
    return error;
  }
  rewinddir(pDir);
  std::error_code error;
  for (;;) {
    errno = 0;
    dirent* pEntry = readdir(pDir);
    if (!pEntry) {
      error = LastError();  // none at the end, a cause when reading failed part way
      break;
    }
    HandOn(pEntry->d_name, pEntry->d_type, sink);
  }
  closedir(pDir);
  return error;
}
#endif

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

  std::error_code List(const DirHandle& dir, ListSink& sink) override { return ListThroughHandle(dir.iFd, sink); }

  bool MayChange(const DirHandle& dir) override { return faccessat(dir.iFd, ".", W_OK | X_OK, AT_EACCESS) == 0; }

  std::error_code KindOf(const DirHandle& dir, const char* szName, NodeKind& eKind) override {
    struct stat st;
    if (fstatat(dir.iFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) return KindNotRead(LastError(), eKind);
    eKind = KindFromMode(st.st_mode);
    return {};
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
    return SyncAt(dir.iFd, szName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

void ReserveHandles(std::size_t uCount) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) return;
  rlim_t uHighest = std::min<rlim_t>(uCount, limit.rlim_cur) - 1;
  // A descriptor that high grows the table to hold it; it goes at once.
  int iFd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(uHighest));
  if (iFd >= 0) close(iFd);
}

std::size_t SystemRootLength(const char* szPath) { return szPath[0] == '/' ? 1 : 0; }
