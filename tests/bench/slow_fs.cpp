// A file system that behaves like a slow share, for benchmarks run by hand:
//   slow_fs [--delay-ms MS] [--counts FILE] [--threads N] BACKING MOUNTPOINT [FUSE OPTIONS]
// Mounts at MOUNTPOINT what BACKING holds, waits MS milliseconds (default 2)
// before answering each request, serves up to N requests at once (default 64)
// and, once unmounted, writes how many requests of each kind it answered to
// FILE (default: standard error). It stays in the foreground; unmount it with
// umount or fusermount3 -u. Needs libfuse3 and, to mount, root or fusermount3.
//
// libfuse's path interface answers a lookup with getattr, so "getattr"
// counts both. Every access goes through one open directory of BACKING with
// the *at calls, none follows a link itself: the kernel resolves the links
// inside the mount, so nothing outside BACKING is reached through a path.

#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Kind {
  GETATTR,
  READLINK,
  MKDIR,
  UNLINK,
  RMDIR,
  RENAME,
  CHMOD,
  TRUNCATE,
  OPEN,
  CREATE,
  READ,
  WRITE,
  STATFS,
  FLUSH,
  RELEASE,
  FSYNC,
  OPENDIR,
  READDIR,
  READDIRPLUS,
  RELEASEDIR,
  FSYNCDIR,
  UTIMENS,
  ACCESS,
  KIND_COUNT
};

const char* const KIND_NAMES[KIND_COUNT] = {"getattr",     "readlink",   "mkdir",    "unlink",  "rmdir",   "rename",
                                            "chmod",       "truncate",   "open",     "create",  "read",    "write",
                                            "statfs",      "flush",      "release",  "fsync",   "opendir", "readdir",
                                            "readdirplus", "releasedir", "fsyncdir", "utimens", "access"};

struct Settings {
  int iBacking = -1;
  long lDelayMs = 2;
  std::string szCounts;
};

Settings settings;
std::atomic<unsigned long> aulCounts[KIND_COUNT];

// Every request pays the round trip first.
void Answer(Kind kind) {
  aulCounts[kind].fetch_add(1, std::memory_order_relaxed);
  if (settings.lDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings.lDelayMs));
}

// libfuse's paths start with '/'; the *at calls want them relative to BACKING.
const char* Relative(const char* szPath) { return szPath[1] ? szPath + 1 : "."; }

int Result(int iResult) { return iResult < 0 ? -errno : iResult; }

// An open directory: its stream, and the entry that did not fit last time.
struct OpenDir {
  DIR* pDir;
  dirent* pPending = nullptr;
  off_t lOffset = 0;
};

OpenDir* DirOf(fuse_file_info* pInfo) { return reinterpret_cast<OpenDir*>(pInfo->fh); }

// The calls that change attributes go by path: a directory's handle is no descriptor.
int GetAttr(const char* szPath, struct stat* pStat, fuse_file_info*) {
  Answer(GETATTR);
  return Result(fstatat(settings.iBacking, Relative(szPath), pStat, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* szPath, char* szBuffer, size_t uSize) {
  Answer(READLINK);
  if (uSize == 0) return -EINVAL;
  ssize_t nLength = readlinkat(settings.iBacking, Relative(szPath), szBuffer, uSize - 1);
  if (nLength < 0) return -errno;
  szBuffer[nLength] = '\0';
  return 0;
}

int MakeDir(const char* szPath, mode_t mode) {
  Answer(MKDIR);
  return Result(mkdirat(settings.iBacking, Relative(szPath), mode));
}

int Unlink(const char* szPath) {
  Answer(UNLINK);
  return Result(unlinkat(settings.iBacking, Relative(szPath), 0));
}

int RemoveDir(const char* szPath) {
  Answer(RMDIR);
  return Result(unlinkat(settings.iBacking, Relative(szPath), AT_REMOVEDIR));
}

int Rename(const char* szFrom, const char* szTo, unsigned int uFlags) {
  Answer(RENAME);
  return Result(renameat2(settings.iBacking, Relative(szFrom), settings.iBacking, Relative(szTo), uFlags));
}

int ChangeMode(const char* szPath, mode_t mode, fuse_file_info*) {
  Answer(CHMOD);
  return Result(fchmodat(settings.iBacking, Relative(szPath), mode, 0));
}

int Truncate(const char* szPath, off_t lSize, fuse_file_info*) {
  Answer(TRUNCATE);
  int iFile = openat(settings.iBacking, Relative(szPath), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (iFile < 0) return -errno;
  int iResult = Result(ftruncate(iFile, lSize));
  close(iFile);
  return iResult;
}

int Open(const char* szPath, fuse_file_info* pInfo) {
  Answer(OPEN);
  int iFile = openat(settings.iBacking, Relative(szPath), pInfo->flags | O_NOFOLLOW | O_CLOEXEC);
  if (iFile < 0) return -errno;
  pInfo->fh = static_cast<uint64_t>(iFile);
  return 0;
}

int Create(const char* szPath, mode_t mode, fuse_file_info* pInfo) {
  Answer(CREATE);
  int iFile = openat(settings.iBacking, Relative(szPath), pInfo->flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  if (iFile < 0) return -errno;
  pInfo->fh = static_cast<uint64_t>(iFile);
  return 0;
}

int Read(const char*, char* pBuffer, size_t uSize, off_t lOffset, fuse_file_info* pInfo) {
  Answer(READ);
  return Result(static_cast<int>(pread(static_cast<int>(pInfo->fh), pBuffer, uSize, lOffset)));
}

int Write(const char*, const char* pBuffer, size_t uSize, off_t lOffset, fuse_file_info* pInfo) {
  Answer(WRITE);
  return Result(static_cast<int>(pwrite(static_cast<int>(pInfo->fh), pBuffer, uSize, lOffset)));
}

int StatFs(const char*, struct statvfs* pStat) {
  Answer(STATFS);
  return Result(fstatvfs(settings.iBacking, pStat));
}

int Flush(const char*, fuse_file_info*) {
  Answer(FLUSH);
  return 0;
}

int Release(const char*, fuse_file_info* pInfo) {
  Answer(RELEASE);
  close(static_cast<int>(pInfo->fh));
  return 0;
}

int Fsync(const char*, int iDataOnly, fuse_file_info* pInfo) {
  Answer(FSYNC);
  int iFile = static_cast<int>(pInfo->fh);
  return Result(iDataOnly ? fdatasync(iFile) : fsync(iFile));
}

int OpenDirectory(const char* szPath, fuse_file_info* pInfo) {
  Answer(OPENDIR);
  int iDir = openat(settings.iBacking, Relative(szPath), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (iDir < 0) return -errno;
  DIR* pDir = fdopendir(iDir);
  if (!pDir) {
    int iError = errno;
    close(iDir);
    return -iError;
  }
  pInfo->fh = reinterpret_cast<uint64_t>(new OpenDir{pDir});
  return 0;
}

// One request fills what fits of the kernel's buffer from lOffset on, so a
// large directory costs several round trips, as on a share.
int ReadDirectory(const char*, void* pBuffer, fuse_fill_dir_t fill, off_t lOffset, fuse_file_info* pInfo,
                  fuse_readdir_flags flags) {
  bool bPlus = (flags & FUSE_READDIR_PLUS) != 0;
  Answer(bPlus ? READDIRPLUS : READDIR);
  OpenDir* pOpen = DirOf(pInfo);
  if (lOffset != pOpen->lOffset) {
    seekdir(pOpen->pDir, lOffset);
    pOpen->pPending = nullptr;
    pOpen->lOffset = lOffset;
  }
  for (;;) {
    if (!pOpen->pPending) pOpen->pPending = readdir(pOpen->pDir);
    if (!pOpen->pPending) return 0;
    struct stat entry = {};
    entry.st_ino = pOpen->pPending->d_ino;
    entry.st_mode = static_cast<mode_t>(DTTOIF(pOpen->pPending->d_type));
    fuse_fill_dir_flags fillFlags = static_cast<fuse_fill_dir_flags>(0);
    if (bPlus && fstatat(dirfd(pOpen->pDir), pOpen->pPending->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      fillFlags = FUSE_FILL_DIR_PLUS;
    }
    off_t lNext = telldir(pOpen->pDir);
    if (fill(pBuffer, pOpen->pPending->d_name, &entry, lNext, fillFlags) != 0) return 0;  // full: the rest next time
    pOpen->pPending = nullptr;
    pOpen->lOffset = lNext;
  }
}

int ReleaseDirectory(const char*, fuse_file_info* pInfo) {
  Answer(RELEASEDIR);
  OpenDir* pOpen = DirOf(pInfo);
  closedir(pOpen->pDir);
  delete pOpen;
  return 0;
}

int FsyncDirectory(const char*, int, fuse_file_info* pInfo) {
  Answer(FSYNCDIR);
  return Result(fsync(dirfd(DirOf(pInfo)->pDir)));
}

int SetTimes(const char* szPath, const struct timespec times[2], fuse_file_info*) {
  Answer(UTIMENS);
  return Result(utimensat(settings.iBacking, Relative(szPath), times, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* szPath, int iMode) {
  Answer(ACCESS);
  return Result(faccessat(settings.iBacking, Relative(szPath), iMode, AT_SYMLINK_NOFOLLOW));
}

void* Init(fuse_conn_info*, fuse_config* pConfig) {
  pConfig->use_ino = 1;      // the backing inode numbers, as a share reports its own
  pConfig->nullpath_ok = 0;  // every call gets its path
  return nullptr;
}

void WriteCounts() {
  FILE* pOut = settings.szCounts.empty() ? stderr : std::fopen(settings.szCounts.c_str(), "w");
  if (!pOut) return;
  unsigned long ulTotal = 0;
  for (int i = 0; i < KIND_COUNT; ++i) {
    unsigned long ulCount = aulCounts[i].load();
    ulTotal += ulCount;
    if (ulCount) std::fprintf(pOut, "%s %lu\n", KIND_NAMES[i], ulCount);
  }
  std::fprintf(pOut, "total %lu\n", ulTotal);
  if (pOut != stderr) std::fclose(pOut);
}

fuse_operations Operations() {
  fuse_operations ops = {};
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.rename = Rename;
  ops.chmod = ChangeMode;
  ops.truncate = Truncate;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.opendir = OpenDirectory;
  ops.readdir = ReadDirectory;
  ops.releasedir = ReleaseDirectory;
  ops.fsyncdir = FsyncDirectory;
  ops.init = Init;
  ops.access = Access;
  ops.create = Create;
  ops.utimens = SetTimes;
  return ops;
}

int Usage() {
  std::fprintf(stderr,
               "usage: slow_fs [--delay-ms MS] [--counts FILE] [--threads N] BACKING MOUNTPOINT [FUSE OPTIONS]\n");
  return 2;
}

// A whole number from 0 to lMax, or -1.
long Number(const char* szText, long lMax) {
  char* pEnd = nullptr;
  long lValue = std::strtol(szText, &pEnd, 10);
  return (*szText && *pEnd == '\0' && lValue >= 0 && lValue <= lMax) ? lValue : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long lThreads = 64;
  int iArg = 1;
  for (; iArg + 1 < argc && std::strncmp(argv[iArg], "--", 2) == 0; iArg += 2) {
    if (std::strcmp(argv[iArg], "--delay-ms") == 0) {
      settings.lDelayMs = Number(argv[iArg + 1], 10000);
    } else if (std::strcmp(argv[iArg], "--counts") == 0) {
      settings.szCounts = argv[iArg + 1];
    } else if (std::strcmp(argv[iArg], "--threads") == 0) {
      lThreads = Number(argv[iArg + 1], 1000);
    } else {
      return Usage();
    }
    if (settings.lDelayMs < 0 || lThreads < 1) return Usage();
  }
  if (iArg + 2 > argc) return Usage();
  settings.iBacking = open(argv[iArg], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (settings.iBacking < 0) {
    std::perror(argv[iArg]);
    return 1;
  }
  std::string szThreads = "max_threads=" + std::to_string(lThreads) + ",max_idle_threads=" + std::to_string(lThreads);
  std::vector<char*> vArgs = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                              const_cast<char*>(szThreads.c_str()), argv[iArg + 1]};
  for (int i = iArg + 2; i < argc; ++i) vArgs.push_back(argv[i]);
  fuse_operations ops = Operations();
  int iResult = fuse_main(static_cast<int>(vArgs.size()), vArgs.data(), &ops, nullptr);
  WriteCounts();
  return iResult;
}
