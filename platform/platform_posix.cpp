// The platform layer on Linux and other POSIX systems, where letter case
// matters to the file system but must not matter to the converter.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace {

enum CachedKind : unsigned char { KIND_UNKNOWN, KIND_DIR, KIND_FILE, KIND_LINK, KIND_OTHER };

// The names of one directory, as the converter last knew them.
struct DirCache {
  std::string szReal;                                               // the directory's path on disk
  std::unordered_map<std::string, unsigned char> mapExact;          // name -> kind
  std::unordered_map<std::string, std::vector<std::string>> mapUpper;  // upper-cased -> names, in listing order
  unsigned long ulLastUse = 0;
};

// Enough for every directory on the way down plus the ones beside it.
constexpr std::size_t MAX_CACHES = 16;

std::vector<std::unique_ptr<DirCache>> g_vCaches;
unsigned long g_ulUseClock = 0;

}  // namespace

struct DirListing {
  DIR* pDir = nullptr;
  std::string szReal;        // the listed directory's path on disk
  int iStage = 0;            // 0: "." next, 1: ".." next, 2: entries
  std::string szCurrent;     // the entry reported last, "" for "." and ".."
};

namespace {

std::vector<DirListing*> g_vOpenListings;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCased(const std::string& szName) {
  std::string szOut = szName;
  for (char& c : szOut) c = AsciiUpper(c);
  return szOut;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

unsigned char KindFromDirent(unsigned char ucType) {
  switch (ucType) {
    case DT_DIR: return KIND_DIR;
    case DT_REG: return KIND_FILE;
    case DT_LNK: return KIND_LINK;
    case DT_UNKNOWN: return KIND_UNKNOWN;
    default: return KIND_OTHER;
  }
}

unsigned char KindFromMode(mode_t mode) {
  if (S_ISDIR(mode)) return KIND_DIR;
  if (S_ISREG(mode)) return KIND_FILE;
  if (S_ISLNK(mode)) return KIND_LINK;
  return KIND_OTHER;
}

unsigned char KindOnDisk(const std::string& szReal) {
  struct stat st;
  if (lstat(szReal.c_str(), &st) != 0) return KIND_UNKNOWN;
  return KindFromMode(st.st_mode);
}

std::string JoinPath(const std::string& szDir, const std::string& szName) {
  if (!szDir.empty() && szDir.back() == '/') return szDir + szName;
  return szDir + "/" + szName;
}

void AddName(DirCache& cache, const std::string& szName, unsigned char ucKind) {
  auto inserted = cache.mapExact.emplace(szName, ucKind);
  if (!inserted.second) {
    inserted.first->second = ucKind;
    return;
  }
  cache.mapUpper[UpperCased(szName)].push_back(szName);
}

void DropName(DirCache& cache, const std::string& szName) {
  if (cache.mapExact.erase(szName) == 0) return;
  auto it = cache.mapUpper.find(UpperCased(szName));
  if (it == cache.mapUpper.end()) return;
  std::vector<std::string>& vNames = it->second;
  vNames.erase(std::remove(vNames.begin(), vNames.end(), szName), vNames.end());
  if (vNames.empty()) cache.mapUpper.erase(it);
}

bool FillCache(DirCache& cache) {
  DIR* pDir = opendir(cache.szReal.c_str());
  if (!pDir) return false;
  while (dirent* pEntry = readdir(pDir)) {
    std::string szName = pEntry->d_name;
    if (szName == "." || szName == "..") continue;
    AddName(cache, szName, KindFromDirent(pEntry->d_type));
  }
  closedir(pDir);
  return true;
}

DirCache* FindCache(const std::string& szReal) {
  for (auto& pCache : g_vCaches) {
    if (pCache->szReal == szReal) {
      pCache->ulLastUse = ++g_ulUseClock;
      return pCache.get();
    }
  }
  return nullptr;
}

void EvictOldestCache() {
  auto oldest = std::min_element(g_vCaches.begin(), g_vCaches.end(),
                                 [](const std::unique_ptr<DirCache>& a, const std::unique_ptr<DirCache>& b) {
                                   return a->ulLastUse < b->ulLastUse;
                                 });
  if (oldest != g_vCaches.end()) g_vCaches.erase(oldest);
}

// The names of a directory, listed once and kept; null when it cannot be listed.
// The pointer is good until the next call.
DirCache* GetCache(const std::string& szReal) {
  if (DirCache* pCache = FindCache(szReal)) return pCache;
  auto pCache = std::make_unique<DirCache>();
  pCache->szReal = szReal;
  if (!FillCache(*pCache)) return nullptr;
  if (g_vCaches.size() >= MAX_CACHES) EvictOldestCache();
  pCache->ulLastUse = ++g_ulUseClock;
  g_vCaches.push_back(std::move(pCache));
  return g_vCaches.back().get();
}

// Lists the directory again: something changed it behind the converter's back.
DirCache* RefreshCache(const std::string& szReal) {
  DirCache* pCache = FindCache(szReal);
  if (!pCache) return GetCache(szReal);
  pCache->mapExact.clear();
  pCache->mapUpper.clear();
  if (!FillCache(*pCache)) return nullptr;
  return pCache;
}

void ForgetCachesBelow(const std::string& szReal) {
  std::string szPrefix = JoinPath(szReal, "");
  g_vCaches.erase(std::remove_if(g_vCaches.begin(), g_vCaches.end(),
                                 [&](const std::unique_ptr<DirCache>& p) {
                                   return p->szReal == szReal || p->szReal.compare(0, szPrefix.size(), szPrefix) == 0;
                                 }),
                  g_vCaches.end());
}

// The entry that an open listing of the directory reported last, when it
// matches the component: the walk's own entry comes first.
const DirListing* PinnedEntry(const std::string& szDirReal, const std::string& szComponent) {
  for (const DirListing* pListing : g_vOpenListings) {
    if (pListing->szReal == szDirReal && !pListing->szCurrent.empty() &&
        EqualNoCase(pListing->szCurrent, szComponent)) {
      return pListing;
    }
  }
  return nullptr;
}

// The cached entry that a component names: the open listing's own entry,
// then the exact spelling, then the first match without regard to case.
// Null when the directory holds none.
std::pair<const std::string, unsigned char>* MatchInCache(DirCache& cache, const std::string& szDirReal,
                                                          const std::string& szComponent) {
  if (const DirListing* pPinned = PinnedEntry(szDirReal, szComponent)) {
    auto it = cache.mapExact.find(pPinned->szCurrent);
    if (it != cache.mapExact.end()) return &*it;
  }
  auto it = cache.mapExact.find(szComponent);
  if (it != cache.mapExact.end()) return &*it;
  auto upper = cache.mapUpper.find(UpperCased(szComponent));
  if (upper == cache.mapUpper.end() || upper->second.empty()) return nullptr;
  it = cache.mapExact.find(upper->second.front());
  return it != cache.mapExact.end() ? &*it : nullptr;
}

// The on-disk name and kind of a component; false when the directory holds none.
bool MatchInDirectory(const std::string& szDirReal, const std::string& szComponent, bool bRefreshOnMiss,
                      std::string& szName, unsigned char& ucKind) {
  DirCache* pCache = GetCache(szDirReal);
  if (!pCache) return false;
  auto* pEntry = MatchInCache(*pCache, szDirReal, szComponent);
  if (!pEntry && bRefreshOnMiss) {
    pCache = RefreshCache(szDirReal);
    if (pCache) pEntry = MatchInCache(*pCache, szDirReal, szComponent);
  }
  if (!pEntry) return false;
  if (pEntry->second == KIND_UNKNOWN) pEntry->second = KindOnDisk(JoinPath(szDirReal, pEntry->first));
  szName = pEntry->first;
  ucKind = pEntry->second;
  return true;
}

// A path resolved against the disk.
struct Resolved {
  std::string szParent;  // the directory holding the last component, as on disk
  std::string szName;    // the last component as on disk, or as given when missing
  std::string szReal;    // the whole path as on disk
  bool bExists = false;
  unsigned char ucKind = KIND_UNKNOWN;  // of an existing last component
};

std::vector<std::string> SplitComponents(const char* szPath) {
  std::vector<std::string> vParts;
  std::string szPart;
  for (const char* p = szPath; *p; ++p) {
    if (IsPlatformSeparator(*p)) {
      vParts.push_back(szPart);
      szPart.clear();
    } else {
      szPart += *p;
    }
  }
  vParts.push_back(szPart);
  return vParts;
}

// Resolves every component without regard to ASCII case. False when a
// directory on the way is missing, is a link or is not a directory. The last
// component may be missing (bExists false); bRefreshOnMiss says whether that
// is worth listing the directory again.
bool Resolve(const char* szPath, Resolved& r, bool bRefreshOnMiss) {
  if (!*szPath) return false;  // names nothing, as for the system's own calls
  std::vector<std::string> vParts = SplitComponents(szPath);
  std::size_t i = 0;
  std::string szReal;
  if (vParts[0].empty() && vParts.size() > 1) {
    szReal = "/";
    i = 1;
  } else if (vParts[0] == "." || vParts[0] == "..") {
    szReal = vParts[0];
    i = 1;
  } else {
    szReal = ".";
  }
  // Empty components (doubled or trailing separators) name nothing more.
  vParts.erase(std::remove_if(vParts.begin() + static_cast<long>(i), vParts.end(),
                              [](const std::string& s) { return s.empty(); }),
               vParts.end());
  if (i >= vParts.size()) {
    r.szParent = szReal;
    r.szName = "";
    r.szReal = szReal;
    r.ucKind = KindOnDisk(szReal);
    r.bExists = r.ucKind != KIND_UNKNOWN;
    return true;
  }
  for (; i < vParts.size(); ++i) {
    const std::string& szPart = vParts[i];
    bool bLast = i + 1 == vParts.size();
    std::string szName;
    unsigned char ucKind = KIND_UNKNOWN;
    if (szPart == "." || szPart == "..") {
      szName = szPart;
      ucKind = KIND_DIR;
    } else {
      MatchInDirectory(szReal, szPart, bLast ? bRefreshOnMiss : true, szName, ucKind);
    }
    if (bLast) {
      r.szParent = szReal;
      r.bExists = !szName.empty();
      r.szName = r.bExists ? szName : szPart;
      r.ucKind = ucKind;
      r.szReal = JoinPath(szReal, r.szName);
      return true;
    }
    if (szName.empty() || ucKind != KIND_DIR) return false;
    szReal = JoinPath(szReal, szName);
  }
  return false;
}

void NoteCreated(const Resolved& r, unsigned char ucKind) {
  if (DirCache* pCache = FindCache(r.szParent)) AddName(*pCache, r.szName, ucKind);
}

void NoteRemoved(const std::string& szParent, const std::string& szName) {
  if (DirCache* pCache = FindCache(szParent)) DropName(*pCache, szName);
}

bool ResolveExisting(const char* szPath, Resolved& r) {
  return Resolve(szPath, r, true) && r.bExists;
}

}  // namespace

bool IsPlatformSeparator(char c) { return c == '/'; }

// ---- Directory listings ----------------------------------------------------

DirListing* OpenListing(const char* szPath) {
  Resolved r;
  if (!ResolveExisting(szPath, r) || r.ucKind != KIND_DIR) return nullptr;
  int iDir = open(r.szReal.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (iDir < 0) return nullptr;
  DIR* pDir = fdopendir(iDir);
  if (!pDir) {
    close(iDir);
    return nullptr;
  }
  auto* pListing = new DirListing;
  pListing->pDir = pDir;
  pListing->szReal = r.szReal;
  g_vOpenListings.push_back(pListing);
  return pListing;
}

const char* NextListingName(DirListing* pListing) {
  if (pListing->iStage < 2) {
    pListing->szCurrent.clear();
    return pListing->iStage++ == 0 ? "." : "..";
  }
  while (dirent* pEntry = readdir(pListing->pDir)) {
    if (pEntry->d_name[0] == '.') continue;  // ".", ".." and hidden entries
    pListing->szCurrent = pEntry->d_name;
    return pListing->szCurrent.c_str();
  }
  pListing->szCurrent.clear();
  return nullptr;
}

void CloseListing(DirListing* pListing) {
  if (!pListing) return;
  g_vOpenListings.erase(std::remove(g_vOpenListings.begin(), g_vOpenListings.end(), pListing),
                        g_vOpenListings.end());
  closedir(pListing->pDir);
  delete pListing;
}

// ---- Entries ---------------------------------------------------------------

EntryKind GetEntryKind(const char* szPath) {
  Resolved r;
  if (!ResolveExisting(szPath, r)) return ENTRY_MISSING;
  switch (r.ucKind) {
    case KIND_DIR: return ENTRY_DIRECTORY;
    case KIND_FILE: return ENTRY_FILE;
    case KIND_UNKNOWN: return ENTRY_MISSING;
    default: return ENTRY_OTHER;
  }
}

// ---- Files without translation ---------------------------------------------

int OpenFileForReading(const char* szPath) {
  Resolved r;
  if (!ResolveExisting(szPath, r)) return -1;
  if (r.ucKind != KIND_FILE && r.ucKind != KIND_DIR) return -1;  // never a link, FIFO or device
  return open(r.szReal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

int CreateFileExclusive(const char* szPath) {
  Resolved r;
  if (!Resolve(szPath, r, false) || r.szName.empty()) return -1;
  if (r.bExists) {
    errno = EEXIST;
    return -1;
  }
  int iFile = open(r.szReal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (iFile >= 0) NoteCreated(r, KIND_FILE);
  return iFile;
}

long ReadFileBytes(int iFile, void* pBuffer, std::size_t uCount) {
  ssize_t n;
  do {
    n = read(iFile, pBuffer, uCount);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long WriteFileBytes(int iFile, const void* pBuffer, std::size_t uCount) {
  ssize_t n;
  do {
    n = write(iFile, pBuffer, uCount);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool SkipFileBytes(int iFile, long lCount) { return lseek(iFile, lCount, SEEK_CUR) >= 0; }

bool CloseFile(int iFile) { return close(iFile) == 0; }

bool CopyFileAttributes(int iSource, int iTarget) {
  struct stat st;
  if (fstat(iSource, &st) != 0) return false;
  bool bModeSet = fchmod(iTarget, st.st_mode & 07777) == 0;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  bool bTimeSet = futimens(iTarget, times) == 0;
  return bModeSet && bTimeSet;
}

bool RemoveFile(const char* szPath) {
  Resolved r;
  if (!ResolveExisting(szPath, r) || r.ucKind != KIND_FILE) return false;
  if (unlink(r.szReal.c_str()) != 0) return false;
  NoteRemoved(r.szParent, r.szName);
  return true;
}

int GetFileMode(const char* szPath) {
  Resolved r;
  if (!ResolveExisting(szPath, r) || r.ucKind != KIND_FILE) return -1;
  struct stat st;
  if (lstat(r.szReal.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool SetFileMode(const char* szPath, int iMode) {
  Resolved r;
  if (!ResolveExisting(szPath, r) || r.ucKind != KIND_FILE) return false;
  return chmod(r.szReal.c_str(), static_cast<mode_t>(iMode)) == 0;
}

// ---- Directories -----------------------------------------------------------

namespace {

int RenameNoReplace(const char* szFrom, const char* szTo) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, szFrom, AT_FDCWD, szTo, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // The file system cannot refuse by itself: look first.
  struct stat st;
  if (lstat(szTo, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(szFrom, szTo);
}

}  // namespace

bool RenameDirectory(const char* szFrom, const char* szTo, std::string& szWhy) {
  Resolved from, to;
  if (!ResolveExisting(szFrom, from) || from.ucKind != KIND_DIR) {
    szWhy = from.bExists ? "Not a directory" : std::strerror(ENOENT);
    return false;
  }
  if (!Resolve(szTo, to, false)) {
    szWhy = std::strerror(ENOENT);
    return false;
  }
  if (to.bExists || to.szName.empty()) {
    szWhy = std::strerror(EEXIST);
    return false;
  }
  if (RenameNoReplace(from.szReal.c_str(), to.szReal.c_str()) != 0) {
    szWhy = std::strerror(errno);
    return false;
  }
  NoteRemoved(from.szParent, from.szName);
  ForgetCachesBelow(from.szReal);
  NoteCreated(to, KIND_DIR);
  return true;
}

// ---- Text streams ----------------------------------------------------------

bool OpenTextInput(std::ifstream& fin, const char* szPath) {
  Resolved r;
  if (!ResolveExisting(szPath, r)) return false;
  fin.open(r.szReal, std::ios::in);
  return fin.is_open();
}

bool OpenTextOutput(std::ofstream& fout, const char* szPath) {
  Resolved r;
  if (!Resolve(szPath, r, true) || r.szName.empty()) return false;
  if (r.bExists && r.ucKind != KIND_FILE) return false;  // never write through a link
  fout.open(r.szReal, std::ios::out | std::ios::trunc);
  if (!fout.is_open()) return false;
  if (!r.bExists) NoteCreated(r, KIND_FILE);
  return true;
}

void ForgetDirectoryCaches() { g_vCaches.clear(); }
