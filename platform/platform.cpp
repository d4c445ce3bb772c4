// The portable part of the platform layer: the letter-case rule, the open
// listings the layer works in, and the bookkeeping of this run's changes. The
// system itself is reached through a FileSystem (file_system.h).

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/file_system.h"
#include "platform/name_index.h"

struct DirListing {
  DirHandle dir;
  NameIndex index;
  DirListing* pParent = nullptr;  // the open listing this one was reached through
  std::uint32_t uInParent = NameIndex::NONE;
  std::vector<DirListing*> vChildren;
  int iStage = 0;  // 0: "." next, 1: ".." next, 2: entries
  std::uint32_t uNext = 0;
  std::uint32_t uCurrent = NameIndex::NONE;  // the entry reported last
  std::vector<std::string> vUnreadable;
  std::size_t uUnreadableNext = 0;
};

namespace {

std::unique_ptr<FileSystem> g_pPreview;
FileSystem* g_pFs = nullptr;

FileSystem& Fs() { return g_pFs ? *g_pFs : DiskFileSystem(); }

std::vector<DirListing*> g_vListings;  // open, in the order opened
// Names this run moved into a directory from another one, by the directory's
// path, so that a later listing of it does not offer them.
std::unordered_map<std::string, std::vector<std::string>> g_mapMovedIn;
MoveWatcher g_pfnWatcher = nullptr;
TestFault g_eFault = FAULT_NONE;
std::string g_szFaultName;

// A piece of a path between separators.
struct Component {
  const char* p = nullptr;
  std::size_t n = 0;
  bool Is(const char* sz) const { return std::strlen(sz) == n && std::memcmp(p, sz, n) == 0; }
};

// The next non-empty component from uPos on; false when none is left.
bool NextComponent(const char* szPath, std::size_t& uPos, Component& c) {
  while (szPath[uPos] && IsPlatformSeparator(szPath[uPos])) ++uPos;
  if (!szPath[uPos]) return false;
  c.p = szPath + uPos;
  while (szPath[uPos] && !IsPlatformSeparator(szPath[uPos])) ++uPos;
  c.n = static_cast<std::size_t>(szPath + uPos - c.p);
  return true;
}

// Where a path starts: a root of the system, "..", or the current directory.
std::string StartOf(const char* szPath, std::size_t& uPos) {
  std::size_t uRoot = SystemRootLength(szPath);
  if (uRoot > 0) {
    uPos = uRoot;
    return std::string(szPath, uRoot);
  }
  auto bEndsAt = [&](std::size_t i) { return !szPath[i] || IsPlatformSeparator(szPath[i]); };
  if (szPath[0] == '.' && szPath[1] == '.' && bEndsAt(2)) {
    uPos = 2;
    return "..";
  }
  uPos = (szPath[0] == '.' && bEndsAt(1)) ? 1 : 0;
  return ".";
}

std::string Joined(const DirHandle& dir, const char* szName) { return JoinedPath(dir.szPath, szName); }

DirListing* ListingOfPath(const std::string& szPath) {
  for (auto it = g_vListings.rbegin(); it != g_vListings.rend(); ++it) {
    if ((*it)->dir.szPath == szPath) return *it;
  }
  return nullptr;
}

DirListing* ChildAt(const DirListing& listing, std::uint32_t uEntry) {
  for (DirListing* pChild : listing.vChildren) {
    if (pChild->uInParent == uEntry) return pChild;
  }
  return nullptr;
}

// A directory reached while resolving a path: an open listing of it, or a
// handle opened for this one call.
class Place {
 public:
  Place() = default;
  ~Place() { Release(); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  DirListing* pListing = nullptr;
  const DirHandle& Dir() const { return pListing ? pListing->dir : own_; }
  bool OwnsHandle() const { return bOwn_; }

  void TakeListing(DirListing* pListing_) {
    Release();
    pListing = pListing_;
  }
  // A handle just opened: the open listing of the same directory serves better.
  void TakeHandle(DirHandle& dir) {
    DirHandle fresh = std::move(dir);
    Release();
    if (DirListing* pOpen = ListingOfPath(fresh.szPath)) {
      Fs().CloseDir(fresh);
      pListing = pOpen;
      return;
    }
    pListing = nullptr;
    own_ = std::move(fresh);
    bOwn_ = true;
  }
  // Hands the call's own handle over to its new keeper.
  DirHandle GiveHandle() {
    bOwn_ = false;
    return std::move(own_);
  }

 private:
  void Release() {
    if (bOwn_) Fs().CloseDir(own_);
    bOwn_ = false;
  }
  DirHandle own_;
  bool bOwn_ = false;
};

// Where a path leads: the directory holding its last component, and that entry.
struct Target {
  Place place;
  bool bSelf = false;  // the path names the directory itself
  std::uint32_t uEntry = NameIndex::NONE;
  const char* szName = "";  // as on the disk, or as given when missing
  std::string szOwnName;    // keeps the name when it lies nowhere else
  NodeKind eKind = NODE_MISSING;
  const DirHandle& Dir() const { return place.Dir(); }
};

// Finds the first entry of a disk listing that matches without regard to case.
class NoCaseFinder : public ListSink {
 public:
  explicit NoCaseFinder(const Component& c) : c_(c) {}
  void Entry(const char* szName, NodeKind eKind) override {
    if (bFound || std::strlen(szName) != c_.n || !NameIndex::EqualNoCase(szName, c_.p, c_.n)) return;
    bFound = true;
    szFound = szName;
    eFoundKind = eKind;
  }
  void Unreadable(const std::string&) override {}
  bool bFound = false;
  std::string szFound;
  NodeKind eFoundKind = NODE_UNKNOWN;

 private:
  Component c_;
};

// The name of a component in a directory without a listing: the exact
// spelling first, then the first listed match in any letter case.
bool FindOnDisk(const DirHandle& dir, const Component& c, std::string& szName, NodeKind& eKind) {
  szName.assign(c.p, c.n);
  eKind = Fs().KindOf(dir, szName.c_str());
  if (eKind != NODE_MISSING) return true;
  NoCaseFinder finder(c);
  if (Fs().List(dir, finder) != 0 || !finder.bFound) return false;
  szName = finder.szFound;
  eKind = finder.eFoundKind == NODE_UNKNOWN ? Fs().KindOf(dir, szName.c_str()) : finder.eFoundKind;
  return eKind != NODE_MISSING;
}

// The entry of a component in an open listing, and its name on the disk
// (into szScratch for an entry known by its hash alone).
bool LookUp(DirListing& listing, const Component& c, std::uint32_t& uEntry, const char*& szName,
            std::string& szScratch) {
  NameIndex& index = listing.index;
  std::uint32_t uCurrent = listing.uCurrent;
  if (uCurrent != NameIndex::NONE && !index.IsGone(uCurrent) && index.Name(uCurrent) &&
      index.Length(uCurrent) == c.n && NameIndex::EqualNoCase(index.Name(uCurrent), c.p, c.n)) {
    uEntry = uCurrent;
    szName = index.Name(uCurrent);
    return true;
  }
  uEntry = index.Find(c.p, c.n);
  if (uEntry == NameIndex::NONE) return false;
  szName = index.Name(uEntry);
  if (szName) return true;
  // A name this run gave: the disk says whether the hash told the truth.
  NodeKind eKind;
  if (!FindOnDisk(listing.dir, c, szScratch, eKind)) return false;
  szName = szScratch.c_str();
  return true;
}

NodeKind KindOfEntry(DirListing& listing, std::uint32_t uEntry, const char* szName) {
  NodeKind eKind = listing.index.Kind(uEntry);
  if (eKind == NODE_UNKNOWN) {
    eKind = Fs().KindOf(listing.dir, szName);
    listing.index.SetKind(uEntry, eKind);
  }
  return eKind;
}

bool EnterStart(const std::string& szStart, Place& place) {
  if (DirListing* pListing = ListingOfPath(szStart)) {
    place.TakeListing(pListing);
    return true;
  }
  DirHandle dir;
  if (Fs().OpenStart(szStart, dir) != 0) return false;
  place.TakeHandle(dir);
  return true;
}

// Goes one directory down; false when the component is not a directory there.
bool Descend(Place& place, const Component& c) {
  if (c.Is(".")) return true;
  DirHandle dir;
  if (c.Is("..")) {
    if (Fs().OpenDir(place.Dir(), "..", dir) != 0) return false;
    place.TakeHandle(dir);
    return true;
  }
  std::string szScratch;
  const char* szName;
  if (DirListing* pListing = place.pListing) {
    std::uint32_t uEntry;
    if (!LookUp(*pListing, c, uEntry, szName, szScratch)) return false;
    if (KindOfEntry(*pListing, uEntry, szName) != NODE_DIR) return false;
    if (DirListing* pChild = ChildAt(*pListing, uEntry)) {
      place.TakeListing(pChild);
      return true;
    }
  } else {
    NodeKind eKind;
    if (!FindOnDisk(place.Dir(), c, szScratch, eKind) || eKind != NODE_DIR) return false;
    szName = szScratch.c_str();
  }
  if (Fs().OpenDir(place.Dir(), szName, dir) != 0) return false;
  place.TakeHandle(dir);
  return true;
}

bool FindLast(Target& t, const Component& c, bool bAtEnd) {
  if (c.Is(".") || c.Is("..")) {
    if (!Descend(t.place, c)) return false;
    t.bSelf = true;
    t.eKind = NODE_DIR;
    return true;
  }
  if (bAtEnd) {
    t.szName = c.p;  // the caller's text ends with it
  } else {
    t.szOwnName.assign(c.p, c.n);
    t.szName = t.szOwnName.c_str();
  }
  if (DirListing* pListing = t.place.pListing) {
    std::string szScratch;
    const char* szName;
    std::uint32_t uEntry;
    if (!LookUp(*pListing, c, uEntry, szName, szScratch)) return true;  // missing
    t.uEntry = uEntry;
    t.eKind = KindOfEntry(*pListing, uEntry, szName);
    if (szName == szScratch.c_str()) {
      t.szOwnName = szScratch;
      t.szName = t.szOwnName.c_str();
    } else {
      t.szName = szName;
    }
    return true;
  }
  std::string szName;
  NodeKind eKind;
  if (FindOnDisk(t.Dir(), c, szName, eKind)) {
    t.szOwnName = szName;
    t.szName = t.szOwnName.c_str();
    t.eKind = eKind;
  }
  return true;
}

// The directory that a path's last component was looked up in last time, by
// the exact text before it: the walk asks about one directory many times in a
// row, and the text tells it without walking the open listings from the top.
// Forgotten whenever the open listings could lead elsewhere.
struct LastDirectory {
  std::string szText;
  DirListing* pListing = nullptr;
};
LastDirectory g_last;

void ForgetLastDirectory() { g_last.pListing = nullptr; }

void RememberLastDirectory(const char* szText, std::size_t uLength, DirListing* pListing) {
  g_last.szText.assign(szText, uLength);
  g_last.pListing = pListing;
}

// Where the last component of a plain path begins, when the text before it is
// the one looked up last; 0 otherwise.
std::size_t LastComponentInKnownDirectory(const char* szPath) {
  if (!g_last.pListing) return 0;
  std::size_t uDir = g_last.szText.size();
  if (std::strncmp(szPath, g_last.szText.c_str(), uDir) != 0 || !IsPlatformSeparator(szPath[uDir])) return 0;
  const char* pName = szPath + uDir + 1;
  if (!*pName) return 0;
  for (const char* p = pName; *p; ++p) {
    if (IsPlatformSeparator(*p)) return 0;
  }
  return uDir + 1;
}

// Resolves every component without regard to ASCII case. False when the path
// is empty or a directory on the way is missing, is a link or is not a
// directory. The last component may be missing (eKind NODE_MISSING).
bool Resolve(const char* szPath, Target& t) {
  if (!*szPath) return false;  // names nothing, as for the system's own calls
  if (std::size_t uName = LastComponentInKnownDirectory(szPath)) {
    t.place.TakeListing(g_last.pListing);
    Component c;
    c.p = szPath + uName;
    c.n = std::strlen(c.p);
    return FindLast(t, c, true);
  }
  std::size_t uPos = 0;
  if (!EnterStart(StartOf(szPath, uPos), t.place)) return false;
  Component c;
  if (!NextComponent(szPath, uPos, c)) {
    t.bSelf = true;
    t.eKind = NODE_DIR;
    return true;
  }
  for (;;) {
    std::size_t uAfter = uPos;
    Component next;
    if (!NextComponent(szPath, uAfter, next)) {
      bool bAtEnd = szPath[uPos] == '\0';
      if (bAtEnd && t.place.pListing && c.p > szPath && IsPlatformSeparator(c.p[-1])) {
        RememberLastDirectory(szPath, static_cast<std::size_t>(c.p - 1 - szPath), t.place.pListing);
      }
      return FindLast(t, c, bAtEnd);
    }
    if (!Descend(t.place, c)) return false;
    c = next;
    uPos = uAfter;
  }
}

// The entry that a target names in one open listing of its directory.
std::uint32_t EntryIn(DirListing& listing, const Target& t) {
  if (&listing == t.place.pListing) return t.uEntry;
  return listing.index.Find(t.szName, std::strlen(t.szName));
}

template <typename Each>
void ForEachListingOf(const DirHandle& dir, Each each) {
  for (DirListing* pListing : g_vListings) {
    if (pListing->dir.szPath == dir.szPath) each(*pListing);
  }
}

void NoteGone(const Target& t) {
  ForEachListingOf(t.Dir(), [&](DirListing& listing) {
    std::uint32_t uEntry = EntryIn(listing, t);
    if (uEntry != NameIndex::NONE) listing.index.Remove(uEntry);
  });
}

void NoteArrived(const DirHandle& dir, const char* szName, NodeKind eKind) {
  ForEachListingOf(dir, [&](DirListing& listing) { listing.index.AddMovedIn(szName, std::strlen(szName), eKind); });
}

// Open listings below a renamed directory follow it.
void FollowRenamedDirectory(const std::string& szOld, const std::string& szNew) {
  auto Rebase = [&](std::string& szPath) {
    bool bBelow = szPath.size() > szOld.size() && IsPlatformSeparator(szPath[szOld.size()]);
    if (szPath.compare(0, szOld.size(), szOld) == 0 && (szPath.size() == szOld.size() || bBelow)) {
      szPath = szNew + szPath.substr(szOld.size());
    }
  };
  for (DirListing* pListing : g_vListings) {
    if (Fs().ChangesTheDisk()) Rebase(pListing->dir.szDisk);
    Rebase(pListing->dir.szPath);
  }
  std::unordered_map<std::string, std::vector<std::string>> mapMoved;
  for (auto& entry : g_mapMovedIn) {
    std::string szPath = entry.first;
    Rebase(szPath);
    mapMoved[szPath] = std::move(entry.second);
  }
  g_mapMovedIn = std::move(mapMoved);
}

void NoteMoved(const Target& from, const Target& to, NodeKind eKind) {
  std::string szOld = Joined(from.Dir(), from.szName);
  std::string szNew = Joined(to.Dir(), to.szName);
  if (from.Dir().szPath == to.Dir().szPath) {
    ForEachListingOf(from.Dir(), [&](DirListing& listing) {
      std::uint32_t uEntry = EntryIn(listing, from);
      if (uEntry != NameIndex::NONE) listing.index.Rename(uEntry, to.szName, std::strlen(to.szName), eKind);
    });
  } else {
    NoteGone(from);
    NoteArrived(to.Dir(), to.szName, eKind);
    g_mapMovedIn[to.Dir().szPath].push_back(to.szName);
  }
  if (eKind == NODE_DIR) {
    ForgetLastDirectory();
    FollowRenamedDirectory(szOld, szNew);
  }
  if (g_pfnWatcher) g_pfnWatcher(szOld.c_str(), szNew.c_str());
}

bool Failed(std::string& szWhy, int iError) {
  szWhy = SystemErrorText(iError);
  return false;
}

bool ResolveSource(const char* szPath, Target& t, NodeKind eWanted, std::string& szWhy) {
  if (!Resolve(szPath, t) || t.bSelf || t.eKind == NODE_MISSING) return Failed(szWhy, ENOENT);
  if (t.eKind == eWanted) return true;
  szWhy = eWanted == NODE_DIR ? "Not a directory" : "Not a regular file";
  return false;
}

bool ResolveNewName(const char* szPath, Target& t, std::string& szWhy) {
  if (!Resolve(szPath, t)) return Failed(szWhy, ENOENT);
  if (t.bSelf || t.eKind != NODE_MISSING) return Failed(szWhy, EEXIST);
  return true;
}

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
    if (g_eFault == FAULT_COPY_WRITE_FAILS && iBlock > 0) return ENOSPC;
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

// The move where a rename cannot do it: the target lies on another file system.
int CopyAcross(const Target& from, const Target& to) {
  char szTemp[32];
  int iTarget;
  int iError = CreateTemporary(to.Dir(), szTemp, sizeof szTemp, iTarget);
  if (iError) return iError;
  int iSource;
  iError = Fs().OpenRead(from.Dir(), from.szName, iSource);
  if (iError) {
    SystemClose(iTarget);
    Fs().Remove(to.Dir(), szTemp);
    return iError;
  }
  iError = CopyData(iSource, iTarget);
  if (!iError && !SystemCopyAttributes(iSource, iTarget)) iError = EIO;
  if (!iError && !SystemSync(iTarget)) iError = EIO;
  if (!CloseBoth(iSource, iTarget) && !iError) iError = EIO;
  if (!iError) iError = Fs().Rename(to.Dir(), szTemp, to.Dir(), to.szName, false);
  if (iError) {
    Fs().Remove(to.Dir(), szTemp);  // no part of a copy stays behind
    return iError;
  }
  iError = Fs().Remove(from.Dir(), from.szName);
  // The tune must not stay under both names: the complete copy goes again.
  if (iError) Fs().Remove(to.Dir(), to.szName);
  return iError;
}

// Reads the whole directory into the listing's index.
class IndexFiller : public ListSink {
 public:
  explicit IndexFiller(DirListing& listing) : listing_(listing) {}
  void Entry(const char* szName, NodeKind eKind) override { listing_.index.Add(szName, eKind); }
  void Unreadable(const std::string& szShown) override { listing_.vUnreadable.push_back(szShown); }

 private:
  DirListing& listing_;
};

bool ReadListing(DirListing& listing) {
  IndexFiller filler(listing);
  if (Fs().List(listing.dir, filler) != 0) return false;
  auto it = g_mapMovedIn.find(listing.dir.szPath);
  if (it == g_mapMovedIn.end()) return true;
  for (const std::string& szName : it->second) {
    std::uint32_t uEntry = listing.index.Find(szName.c_str(), szName.size());
    if (uEntry != NameIndex::NONE) listing.index.MarkNotOffered(uEntry);
  }
  return true;
}

bool FaultHits(TestFault eFault, const char* szName) {
  return g_eFault == eFault && g_szFaultName == szName;
}

// The start of the file opened last for reading, read at once: a header is
// read in small pieces and skips, which then cost no system call each.
struct ReadAhead {
  static constexpr std::size_t SIZE = 64;
  int iFile = -1;
  bool bFilled = false;
  char acBytes[SIZE];
  std::size_t uLength = 0;  // bytes the file gave
  std::size_t uPos = 0;     // the reader's position among them
};
ReadAhead g_ahead;

void StopReadAhead() { g_ahead.iFile = -1; }

// Serves a read from the bytes read ahead; -1 when the caller must read itself.
long ServeFromAhead(int iFile, void* pBuffer, std::size_t uCount) {
  if (iFile != g_ahead.iFile) return -1;
  if (!g_ahead.bFilled) {
    if (uCount >= ReadAhead::SIZE) {
      StopReadAhead();
      return -1;
    }
    long lRead = SystemRead(iFile, g_ahead.acBytes, ReadAhead::SIZE);
    if (lRead < 0) {
      StopReadAhead();
      return -2;
    }
    g_ahead.uLength = static_cast<std::size_t>(lRead);
    g_ahead.bFilled = true;
  }
  std::size_t uLeft = g_ahead.uLength - g_ahead.uPos;
  bool bAtFileEnd = g_ahead.uLength < ReadAhead::SIZE;
  if (uCount > uLeft && !bAtFileEnd) {
    // More than is here: the file's own position lies behind the bytes read.
    if (!SystemSkip(iFile, -static_cast<long>(uLeft))) return -2;
    StopReadAhead();
    return -1;
  }
  std::size_t uServed = uCount < uLeft ? uCount : uLeft;
  std::memcpy(pBuffer, g_ahead.acBytes + g_ahead.uPos, uServed);
  g_ahead.uPos += uServed;
  return static_cast<long>(uServed);
}

// Serves a skip inside the bytes read ahead; false when the caller must skip itself.
bool SkipWithinAhead(int iFile, long lCount) {
  if (iFile != g_ahead.iFile || !g_ahead.bFilled || lCount < 0) return false;
  std::size_t uLeft = g_ahead.uLength - g_ahead.uPos;
  if (static_cast<std::size_t>(lCount) <= uLeft) {
    g_ahead.uPos += static_cast<std::size_t>(lCount);
    return true;
  }
  return false;
}

}  // namespace

std::string JoinedPath(const std::string& szDir, const char* szName) {
  std::string szPath = szDir;
  if (szPath.empty() || !IsPlatformSeparator(szPath.back())) szPath += PLATFORM_SEPARATOR;
  return szPath + szName;
}

bool IsDotName(const char* szName) { return std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0; }

// ---- Directory listings ----------------------------------------------------

DirListing* OpenListing(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || (!t.bSelf && t.eKind != NODE_DIR)) return nullptr;
  if (FaultHits(FAULT_LISTING_FAILS, t.bSelf ? szPath : t.szName)) return nullptr;
  auto pListing = std::make_unique<DirListing>();
  int iError = 0;
  if (!t.bSelf) {
    iError = Fs().OpenDir(t.Dir(), t.szName, pListing->dir);
    pListing->pParent = t.place.pListing;
    pListing->uInParent = t.uEntry;
  } else if (t.place.OwnsHandle()) {
    pListing->dir = t.place.GiveHandle();
  } else {
    iError = Fs().Reopen(t.Dir(), pListing->dir);
  }
  if (iError) return nullptr;
  if (!ReadListing(*pListing)) {
    Fs().CloseDir(pListing->dir);
    return nullptr;
  }
  if (pListing->pParent) pListing->pParent->vChildren.push_back(pListing.get());
  g_vListings.push_back(pListing.get());
  // What the caller asks next is about the entries of this directory.
  std::size_t uLength = std::strlen(szPath);
  while (uLength > 1 && IsPlatformSeparator(szPath[uLength - 1])) --uLength;
  RememberLastDirectory(szPath, uLength, pListing.get());
  return pListing.release();
}

const char* NextListingName(DirListing* pListing) {
  // A directory below, reached through the entry reported last, is no longer reached so.
  if (!pListing->vChildren.empty()) ForgetLastDirectory();
  if (pListing->iStage < 2) {
    pListing->uCurrent = NameIndex::NONE;
    return pListing->iStage++ == 0 ? "." : "..";
  }
  NameIndex& index = pListing->index;
  while (pListing->uNext < index.Count()) {
    std::uint32_t uEntry = pListing->uNext++;
    if (index.IsGone(uEntry) || index.IsNotOffered(uEntry)) continue;
    pListing->uCurrent = uEntry;
    return index.Name(uEntry);
  }
  pListing->uCurrent = NameIndex::NONE;
  return nullptr;
}

const char* NextUnreadableName(DirListing* pListing) {
  if (pListing->uUnreadableNext >= pListing->vUnreadable.size()) return nullptr;
  return pListing->vUnreadable[pListing->uUnreadableNext++].c_str();
}

void CloseListing(DirListing* pListing) {
  if (!pListing) return;
  ForgetLastDirectory();
  g_vListings.erase(std::remove(g_vListings.begin(), g_vListings.end(), pListing), g_vListings.end());
  if (DirListing* pParent = pListing->pParent) {
    std::vector<DirListing*>& vSiblings = pParent->vChildren;
    vSiblings.erase(std::remove(vSiblings.begin(), vSiblings.end(), pListing), vSiblings.end());
  }
  for (DirListing* pChild : pListing->vChildren) pChild->pParent = nullptr;
  Fs().CloseDir(pListing->dir);
  delete pListing;
}

// ---- Entries ---------------------------------------------------------------

EntryKind GetEntryKind(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t)) return ENTRY_MISSING;
  switch (t.eKind) {
    case NODE_DIR: return ENTRY_DIRECTORY;
    case NODE_FILE: return ENTRY_FILE;
    case NODE_MISSING:
    case NODE_UNKNOWN: return ENTRY_MISSING;
    default: return ENTRY_OTHER;
  }
}

// ---- Files without translation ---------------------------------------------

int OpenFileForReading(const char* szPath) {
  Target t;
  // Never a link, FIFO or device; a directory opens, and reading it fails.
  if (!Resolve(szPath, t) || (t.eKind != NODE_FILE && t.eKind != NODE_DIR)) return -1;
  int iFile;
  if (Fs().OpenRead(t.Dir(), t.szName, iFile) != 0) return -1;
  g_ahead = ReadAhead();
  g_ahead.iFile = iFile;
  return iFile;
}

int CreateFileExclusive(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || t.bSelf) return -1;
  if (t.eKind != NODE_MISSING) {
    errno = EEXIST;
    return -1;
  }
  int iFile;
  if (Fs().CreateExclusive(t.Dir(), t.szName, false, iFile) != 0) return -1;
  NoteArrived(t.Dir(), t.szName, NODE_FILE);
  return iFile;
}

long ReadFileBytes(int iFile, void* pBuffer, std::size_t uCount) {
  long lServed = ServeFromAhead(iFile, pBuffer, uCount);
  if (lServed == -2) return -1;
  return lServed >= 0 ? lServed : SystemRead(iFile, pBuffer, uCount);
}

long WriteFileBytes(int iFile, const void* pBuffer, std::size_t uCount) {
  return SystemWrite(iFile, pBuffer, uCount);
}

bool SkipFileBytes(int iFile, long lCount) {
  if (SkipWithinAhead(iFile, lCount)) return true;
  if (iFile == g_ahead.iFile && g_ahead.bFilled) {
    // Where the reader stands, not where the read ahead left the file.
    lCount -= static_cast<long>(g_ahead.uLength - g_ahead.uPos);
  }
  if (iFile == g_ahead.iFile) StopReadAhead();
  return SystemSkip(iFile, lCount);
}

bool CloseFile(int iFile) {
  if (iFile == g_ahead.iFile) StopReadAhead();
  return SystemClose(iFile);
}

bool CopyFileAttributes(int iSource, int iTarget) { return SystemCopyAttributes(iSource, iTarget); }

bool RemoveFile(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return false;
  if (Fs().Remove(t.Dir(), t.szName) != 0) return false;
  NoteGone(t);
  return true;
}

int GetFileMode(const char* szPath) {
  Target t;
  int iMode;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return -1;
  return Fs().GetMode(t.Dir(), t.szName, iMode) == 0 ? iMode : -1;
}

bool SetFileMode(const char* szPath, int iMode) {
  Target t;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return false;
  return Fs().SetMode(t.Dir(), t.szName, iMode) == 0;
}

// ---- Moves -----------------------------------------------------------------

bool MoveFileNoReplace(const char* szFrom, const char* szTo, std::string& szWhy) {
  Target from, to;
  if (!ResolveSource(szFrom, from, NODE_FILE, szWhy) || !ResolveNewName(szTo, to, szWhy)) return false;
  int iError = g_eFault == FAULT_MOVE_ACROSS_FILE_SYSTEMS
                   ? EXDEV
                   : Fs().Rename(from.Dir(), from.szName, to.Dir(), to.szName, false);
  if (iError == EXDEV) iError = CopyAcross(from, to);
  if (iError) return Failed(szWhy, iError);
  NoteMoved(from, to, NODE_FILE);
  return true;
}

bool RenameDirectory(const char* szFrom, const char* szTo, std::string& szWhy) {
  Target from, to;
  if (!ResolveSource(szFrom, from, NODE_DIR, szWhy) || !ResolveNewName(szTo, to, szWhy)) return false;
  int iError = Fs().Rename(from.Dir(), from.szName, to.Dir(), to.szName, false);
  if (iError) return Failed(szWhy, iError);
  NoteMoved(from, to, NODE_DIR);
  return true;
}

void WatchMoves(MoveWatcher pfnWatcher) { g_pfnWatcher = pfnWatcher; }

// ---- Text files ------------------------------------------------------------

bool ReplaceTextFile(const char* szPath, const char* szTempPath, const std::string& szText, std::string& szWhy) {
  Target doc, temp;
  if (!ResolveSource(szPath, doc, NODE_FILE, szWhy)) return false;
  if (!Resolve(szTempPath, temp) || temp.bSelf) return Failed(szWhy, ENOENT);
  if (temp.eKind != NODE_MISSING && temp.eKind != NODE_FILE) {
    szWhy = std::string(szTempPath) + " is not a regular file";
    return false;
  }
  int iError = Fs().ReplaceWithText(temp.Dir(), temp.szName, doc.Dir(), doc.szName, szText);
  if (iError) return Failed(szWhy, iError);
  if (temp.eKind != NODE_MISSING) NoteGone(temp);
  return true;
}

bool OpenTextOutput(std::ofstream& fout, const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || t.bSelf) return false;
  if (t.eKind != NODE_MISSING && t.eKind != NODE_FILE) return false;  // never write through a link
  if (!Fs().OpenTextOutput(t.Dir(), t.szName, fout)) return false;
  if (t.eKind == NODE_MISSING) NoteArrived(t.Dir(), t.szName, NODE_FILE);
  return true;
}

// ---- Names -----------------------------------------------------------------

bool IsReservedDeviceName(const char* szBaseName) {
  static const char* const RESERVED[] = {"CON", "PRN", "AUX", "NUL"};
  std::size_t uLength = std::strlen(szBaseName);
  if (uLength == 3) {
    for (const char* szReserved : RESERVED) {
      if (NameIndex::EqualNoCase(szBaseName, szReserved, 3)) return true;
    }
  }
  if (uLength != 4 || szBaseName[3] < '1' || szBaseName[3] > '9') return false;
  return NameIndex::EqualNoCase(szBaseName, "COM", 3) || NameIndex::EqualNoCase(szBaseName, "LPT", 3);
}

// ---- A run that changes nothing --------------------------------------------

void StartPreview() {
  g_pPreview.reset(NewPreviewFileSystem(DiskFileSystem()));
  g_pFs = g_pPreview.get();
  g_mapMovedIn.clear();
  ForgetLastDirectory();
}

void StopPreview() {
  g_pFs = nullptr;
  g_pPreview.reset();
  g_mapMovedIn.clear();
  ForgetLastDirectory();
}

// ---- Seams for tests -------------------------------------------------------

void InjectFaultForTests(TestFault eFault, const char* szName) {
  g_eFault = eFault;
  g_szFaultName = szName;
  SystemRefuseNoReplaceFlag(eFault == FAULT_NO_REPLACE_FLAG_REFUSED);
}
