// The open listings and the letter-case rule; see listing.h.

#include "platform/listing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

FileSystem* g_pFs = nullptr;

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

DirListing* ChildAt(const DirListing& listing, std::uint32_t uEntry) {
  for (DirListing* pChild : listing.vChildren) {
    if (pChild->uInParent == uEntry) return pChild;
  }
  return nullptr;
}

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
  if (uCurrent != NameIndex::NONE && !index.IsGone(uCurrent) && index.Name(uCurrent) && index.Length(uCurrent) == c.n &&
      NameIndex::EqualNoCase(index.Name(uCurrent), c.p, c.n)) {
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

}  // namespace

DirListing* ListingOfPath(const std::string& szPath) {
  for (auto it = g_vListings.rbegin(); it != g_vListings.rend(); ++it) {
    if ((*it)->dir.szPath == szPath) return *it;
  }
  return nullptr;
}

std::string JoinedPath(const std::string& szDir, const char* szName) {
  std::string szPath = szDir;
  if (szPath.empty() || !IsPlatformSeparator(szPath.back())) szPath += PLATFORM_SEPARATOR;
  return szPath + szName;
}

FileSystem& Fs() { return g_pFs ? *g_pFs : DiskFileSystem(); }

void UseFileSystem(FileSystem* pFs) {
  g_pFs = pFs;
  g_mapMovedIn.clear();
  ForgetLastDirectory();
}

void WatchMoves(MoveWatcher pfnWatcher) { g_pfnWatcher = pfnWatcher; }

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

void NoteGone(const Target& t) {
  ForEachListingOf(t.Dir(), [&](DirListing& listing) {
    std::uint32_t uEntry = EntryIn(listing, t);
    if (uEntry != NameIndex::NONE) listing.index.Remove(uEntry);
  });
}

void NoteArrived(const DirHandle& dir, const char* szName, NodeKind eKind) {
  ForEachListingOf(dir, [&](DirListing& listing) { listing.index.AddMovedIn(szName, std::strlen(szName), eKind); });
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

// ---- Seams for tests -------------------------------------------------------

void InjectFaultForTests(TestFault eFault, const char* szName) {
  g_eFault = eFault;
  g_szFaultName = szName;
  SystemRefuseNoReplaceFlag(eFault == FAULT_NO_REPLACE_FLAG_REFUSED);
}

TestFault ActiveFault() { return g_eFault; }

bool FaultHits(TestFault eFault, const char* szName) { return g_eFault == eFault && g_szFaultName == szName; }
