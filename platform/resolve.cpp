// The letter-case rule by which a path reaches an entry, component by component.

#include "platform/resolve.h"

#include <cerrno>
#include <cstring>

#include "platform/names.h"

namespace {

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
    if (bFound || std::strlen(szName) != c_.n || !EqualNoCase(szName, c_.p, c_.n)) return;
    bFound = true;
    strFound = szName;
    eFoundKind = eKind;
  }
  void Unreadable(const std::string&) override {}
  bool bFound = false;
  std::string strFound;
  NodeKind eFoundKind = NODE_UNKNOWN;

 private:
  Component c_;
};

// The name of a component in a directory without a listing: the exact
// spelling first, then the first listed match in any letter case. False
// when there is none, or when the directory could not be listed or the
// entry's kind could not be read (error).
bool FindOnDisk(const DirHandle& dir, const Component& c, std::string& strName, NodeKind& eKind,
                std::error_code& error) {
  strName.assign(c.p, c.n);
  error = Fs().KindOf(dir, strName.c_str(), eKind);
  if (error) return false;
  if (eKind != NODE_MISSING) return true;
  NoCaseFinder finder(c);
  error = Fs().List(dir, finder);
  if (error || !finder.bFound) return false;
  strName = finder.strFound;
  eKind = finder.eFoundKind;
  if (eKind == NODE_UNKNOWN) error = Fs().KindOf(dir, strName.c_str(), eKind);
  return !error && eKind != NODE_MISSING;
}

// An error of a directory that is simply not there (any more) as one.
std::error_code UnlessMissing(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return {};
  return error;
}

// The entry of a component in an open listing, and its name on the disk
// (into strScratch for a name this run gave, which the index knows by its
// hashes: the spelling asked when the disk holds it, else the disk's names
// read once for the directory). False when there is none, or when the disk
// could not tell (error).
bool LookUp(DirListing& listing, const Component& c, std::uint32_t& uEntry, const char*& szName,
            std::string& strScratch, std::error_code& error) {
  NameIndex& index = listing.index;
  std::uint32_t uCurrent = listing.uCurrent;
  if (uCurrent != NameIndex::NONE && !index.IsGone(uCurrent) && index.Length(uCurrent) == c.n && index.Name(uCurrent) &&
      EqualNoCase(index.Name(uCurrent), c.p, c.n)) {
    uEntry = uCurrent;
    szName = index.Name(uCurrent);
    return true;
  }
  uEntry = index.Find(c.p, c.n);
  if (uEntry == NameIndex::NONE) return false;
  szName = index.Name(uEntry);
  if (szName) return true;
  if (index.IsSpelled(uEntry, c.p, c.n)) {
    strScratch.assign(c.p, c.n);
    NodeKind eKind;
    if ((error = Fs().KindOf(listing.dir, strScratch.c_str(), eKind))) return false;
    szName = strScratch.c_str();
    if (eKind != NODE_MISSING) return true;
  }
  if ((error = ReadGivenNames(listing))) return false;
  return LookUp(listing, c, uEntry, szName, strScratch, error);  // every name has its text now
}

// The kind of a listed entry, read once where the listing did not say; one
// that could not be read stays unknown, and error says why.
NodeKind KindOfEntry(DirListing& listing, std::uint32_t uEntry, const char* szName, std::error_code& error) {
  NodeKind eKind = listing.index.Kind(uEntry);
  if (eKind != NODE_UNKNOWN) return eKind;
  error = Fs().KindOf(listing.dir, szName, eKind);
  if (!error) listing.index.SetKind(uEntry, eKind);
  return eKind;
}

// Errors below are those of a directory that could not be opened or listed,
// or of an entry whose kind could not be read; a name that is missing, a link
// or no directory fails without one.

bool EnterStart(const std::string& strStart, Place& place, std::error_code& error) {
  if (DirListing* pListing = ListingOfPath(strStart)) {
    place.TakeListing(pListing);
    return true;
  }
  DirHandle dir;
  std::error_code opened = Fs().OpenStart(strStart, dir);
  if (opened) {
    error = UnlessMissing(opened);
    return false;
  }
  place.TakeHandle(dir);
  return true;
}

bool OpenBelow(Place& place, const char* szName, std::error_code& error) {
  DirHandle dir;
  std::error_code opened = Fs().OpenDir(place.Dir(), szName, dir);
  if (opened) {
    error = UnlessMissing(opened);  // gone, or swapped for a link, since it was seen
    return false;
  }
  place.TakeHandle(dir);
  return true;
}

// Goes one directory down; false when the component is not a directory there.
bool Descend(Place& place, const Component& c, std::error_code& error) {
  if (c.Is(".")) return true;
  if (c.Is("..")) return OpenBelow(place, "..", error);
  std::string strScratch;
  const char* szName;
  if (DirListing* pListing = place.pListing) {
    std::uint32_t uEntry;
    if (!LookUp(*pListing, c, uEntry, szName, strScratch, error)) return false;
    if (KindOfEntry(*pListing, uEntry, szName, error) != NODE_DIR) return false;
    if (DirListing* pChild = ChildAt(*pListing, uEntry)) {
      place.TakeListing(pChild);
      return true;
    }
  } else {
    NodeKind eKind;
    if (!FindOnDisk(place.Dir(), c, strScratch, eKind, error) || eKind != NODE_DIR) return false;
    szName = strScratch.c_str();
  }
  return OpenBelow(place, szName, error);
}

// False only when the directory could not be opened or listed: a missing
// last component is a result (eKind NODE_MISSING).
bool FindLast(Target& t, const Component& c, bool bAtEnd, std::error_code& error) {
  if (c.Is(".") || c.Is("..")) {
    if (!Descend(t.place, c, error)) return false;
    t.bSelf = true;
    t.eKind = NODE_DIR;
    return true;
  }
  if (bAtEnd) {
    t.szName = c.p;  // the caller's text ends with it
  } else {
    t.strOwnName.assign(c.p, c.n);
    t.szName = t.strOwnName.c_str();
  }
  if (DirListing* pListing = t.place.pListing) {
    const char* szName;
    std::uint32_t uEntry;
    std::string strScratch;
    if (!LookUp(*pListing, c, uEntry, szName, strScratch, error)) return !error;  // missing
    if (szName == strScratch.c_str()) {
      t.strOwnName = std::move(strScratch);
      szName = t.strOwnName.c_str();
    }
    t.uEntry = uEntry;
    t.eKind = KindOfEntry(*pListing, uEntry, szName, error);
    t.szName = szName;
    return !error;
  }
  std::string strName;
  NodeKind eKind;
  if (FindOnDisk(t.Dir(), c, strName, eKind, error)) {
    t.strOwnName = strName;
    t.szName = t.strOwnName.c_str();
    t.eKind = eKind;
  }
  return !error;
}

bool ResolveComponents(const char* szPath, Target& t, std::error_code& error) {
  if (!*szPath) return false;  // names nothing, as for the system's own calls
  std::size_t uName = 0;
  if (DirListing* pLast = LastDirectoryFor(szPath, uName)) {
    t.place.TakeListing(pLast);
    Component c;
    c.p = szPath + uName;
    c.n = std::strlen(c.p);
    return FindLast(t, c, true, error);
  }
  std::size_t uPos = 0;
  if (!EnterStart(StartOf(szPath, uPos), t.place, error)) return false;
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
      return FindLast(t, c, bAtEnd, error);
    }
    if (!Descend(t.place, c, error)) return false;
    c = next;
    uPos = uAfter;
  }
}

}  // namespace

bool Resolve(const char* szPath, Target& t) {
  std::error_code error;
  if (ResolveComponents(szPath, t, error)) return true;
  t.error = error ? error : ErrnoError(ENOENT);
  return false;
}
