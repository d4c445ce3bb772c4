// The open listings: what each one read of its directory, and what this run's
// changes do to them; and the directory looked up last.

#include "platform/listing.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/layer.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace {

std::vector<DirListing*> g_vListings;  // open, in the order opened
// Files this run moved into a directory from another one, by the directory's
// path, so that a later listing of it does not offer them.
std::unordered_map<std::string, std::vector<std::string>> g_mapMovedIn;

// Forgotten whenever the open listings could lead elsewhere.
struct LastDirectory {
  std::string strText;
  DirListing* pListing = nullptr;
};
LastDirectory g_last;

void ForgetLastDirectory() { g_last.pListing = nullptr; }

// The entry that a target names in one open listing of its directory.
std::uint32_t EntryIn(DirListing& listing, const EntryAt& entry) {
  if (&listing == entry.pListing) return entry.uEntry;
  return listing.index.Find(entry.szName, std::strlen(entry.szName));
}

template <typename Each>
void ForEachListingOf(const DirHandle& dir, Each each) {
  for (DirListing* pListing : g_vListings) {
    if (pListing->dir.strPath == dir.strPath) each(*pListing);
  }
}

// Open listings below a renamed directory follow it.
void FollowRenamedDirectory(const std::string& strOld, const std::string& strNew) {
  auto Rebase = [&](std::string& strPath) {
    bool bBelow = strPath.size() > strOld.size() && IsPlatformSeparator(strPath[strOld.size()]);
    if (strPath.compare(0, strOld.size(), strOld) == 0 && (strPath.size() == strOld.size() || bBelow)) {
      strPath = strNew + strPath.substr(strOld.size());
    }
  };
  for (DirListing* pListing : g_vListings) {
    if (Fs().ChangesTheDisk()) Rebase(pListing->dir.strDisk);
    Rebase(pListing->dir.strPath);
  }
  std::unordered_map<std::string, std::vector<std::string>> mapMoved;
  for (auto& entry : g_mapMovedIn) {
    std::string strPath = entry.first;
    Rebase(strPath);
    mapMoved[strPath] = std::move(entry.second);
  }
  g_mapMovedIn = std::move(mapMoved);
}

// Reads the whole directory into the listing's index.
class IndexFiller : public ListSink {
 public:
  explicit IndexFiller(DirListing& listing) : listing_(listing) {}
  void Entry(const char* szName, NodeKind eKind) override { listing_.index.Add(szName, eKind); }
  void Unreadable(const std::string& strShown) override { listing_.vUnreadable.push_back(strShown); }

 private:
  DirListing& listing_;
};

// A name this run moved in is not offered; a listing read before the move
// lacks it, and gets it (bAdd).
void MarkMovedIn(DirListing& listing, bool bAdd) {
  auto it = g_mapMovedIn.find(listing.dir.strPath);
  if (it == g_mapMovedIn.end()) return;
  for (const std::string& strName : it->second) {
    std::uint32_t uEntry = listing.index.Find(strName.c_str(), strName.size());
    if (uEntry != NameIndex::NONE) {
      listing.index.MarkMovedIn(uEntry);
    } else if (bAdd) {
      listing.index.AddMovedIn(strName.c_str(), strName.size(), NODE_UNKNOWN);
    }
  }
}

}  // namespace

std::error_code ReadListing(DirListing& listing) {
  IndexFiller filler(listing);
  std::error_code error = Fs().List(listing.dir, filler);
  if (error) return error;
  MarkMovedIn(listing, false);
  return {};
}

void NoteMovedInBefore(DirListing& listing) { MarkMovedIn(listing, true); }

void AddListing(DirListing* pListing, const char* szPath) {
  if (pListing->pParent) pListing->pParent->vChildren.push_back(pListing);
  g_vListings.push_back(pListing);
  std::size_t uLength = std::strlen(szPath);
  while (uLength > 1 && IsPlatformSeparator(szPath[uLength - 1])) --uLength;
  RememberLastDirectory(szPath, uLength, pListing);
}

DirListing* ListingOfPath(const std::string& strPath) {
  for (auto it = g_vListings.rbegin(); it != g_vListings.rend(); ++it) {
    if ((*it)->dir.strPath == strPath) return *it;
  }
  return nullptr;
}

DirListing* LastDirectoryFor(const char* szPath, std::size_t& uName) {
  if (!g_last.pListing) return nullptr;
  std::size_t uDir = g_last.strText.size();
  if (std::strncmp(szPath, g_last.strText.c_str(), uDir) != 0 || !IsPlatformSeparator(szPath[uDir])) return nullptr;
  const char* pName = szPath + uDir + 1;
  if (!*pName) return nullptr;
  for (const char* p = pName; *p; ++p) {
    if (IsPlatformSeparator(*p)) return nullptr;
  }
  uName = uDir + 1;
  return g_last.pListing;
}

void RememberLastDirectory(const char* szText, std::size_t uLength, DirListing* pListing) {
  g_last.strText.assign(szText, uLength);
  g_last.pListing = pListing;
}

void SwitchFileSystem(FileSystem* pFs) {
  g_mapMovedIn.clear();
  ForgetLastDirectory();
  UseFileSystem(pFs);
}

void NoteGone(const EntryAt& entry) {
  ForEachListingOf(entry.dir, [&](DirListing& listing) {
    std::uint32_t uEntry = EntryIn(listing, entry);
    if (uEntry != NameIndex::NONE) listing.index.Remove(uEntry);
  });
}

void NoteArrived(const DirHandle& dir, const char* szName, NodeKind eKind) {
  ForEachListingOf(dir, [&](DirListing& listing) { listing.index.AddMovedIn(szName, std::strlen(szName), eKind); });
}

void NoteMoved(const EntryAt& from, const EntryAt& to, NodeKind eKind) {
  if (from.dir.strPath == to.dir.strPath) {
    ForEachListingOf(from.dir, [&](DirListing& listing) {
      std::uint32_t uEntry = EntryIn(listing, from);
      if (uEntry != NameIndex::NONE) listing.index.Rename(uEntry, to.szName, std::strlen(to.szName), eKind);
    });
  } else {
    NoteGone(from);
    NoteArrived(to.dir, to.szName, eKind);
    // A tune the walk moves into a directory bearing its new name is not
    // offered there again; nothing else is ever kept from the walk.
    if (eKind == NODE_FILE) g_mapMovedIn[to.dir.strPath].push_back(to.szName);
  }
  if (eKind == NODE_DIR) {
    ForgetLastDirectory();
    FollowRenamedDirectory(JoinedPath(from.dir.strPath, from.szName), JoinedPath(to.dir.strPath, to.szName));
  }
}

// ---- Directory listings ----------------------------------------------------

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
  // A handle the reader ahead opened is its own: it closes it once no read of its own uses it.
  if (!pListing->pAhead) Fs().CloseDir(pListing->dir);
  delete pListing;
}
