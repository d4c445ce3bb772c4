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

ListingMemory& Listings() { return Memory().listings; }

void ForgetLastDirectory() { Listings().pLast = nullptr; }

// The entry that a target names in one open listing of its directory.
std::uint32_t EntryIn(DirListing& listing, const EntryAt& entry) {
  if (&listing == entry.pListing) return entry.uEntry;
  return listing.index.Find(entry.szName, std::strlen(entry.szName));
}

template <typename Each>
void ForEachListingOf(const DirHandle& dir, Each each) {
  for (DirListing* pListing : Listings().vOpen) {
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
  ListingMemory& memory = Listings();
  for (DirListing* pListing : memory.vOpen) {
    if (Fs().ChangesTheDisk()) Rebase(pListing->dir.strDisk);
    Rebase(pListing->dir.strPath);
  }
  std::unordered_map<std::string, std::vector<std::string>> mapMoved;
  for (auto& entry : memory.mapMovedIn) {
    std::string strPath = entry.first;
    Rebase(strPath);
    mapMoved[strPath] = std::move(entry.second);
  }
  memory.mapMovedIn = std::move(mapMoved);
}

// A name this run moved in is not offered; a listing read before the move
// lacks it, and gets it (bAdd).
void MarkMovedIn(DirListing& listing, bool bAdd) {
  const auto& mapMovedIn = Listings().mapMovedIn;
  auto it = mapMovedIn.find(listing.dir.strPath);
  if (it == mapMovedIn.end()) return;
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
  EntryCollector<NameIndex> collector(listing.index, listing.vUnreadable);
  std::error_code error = Fs().List(listing.dir, collector);
  if (error) return error;
  MarkMovedIn(listing, false);
  return {};
}

void NoteMovedInBefore(DirListing& listing) { MarkMovedIn(listing, true); }

namespace {

// Hands every name the disk lists to the index, for the names it knows by their hashes.
class GivenNameFinder : public ListSink {
 public:
  explicit GivenNameFinder(NameIndex& index) : index_(index) {}
  void Entry(const char* szName, NodeKind) override { index_.TakeText(szName, std::strlen(szName)); }
  void Unreadable(const std::string&) override {}

 private:
  NameIndex& index_;
};

}  // namespace

std::error_code ReadGivenNames(DirListing& listing) {
  GivenNameFinder finder(listing.index);
  if (std::error_code error = Fs().List(listing.dir, finder)) return error;
  listing.index.KeepGivenNames();
  return {};
}

void AddListing(DirListing* pListing, const char* szPath) {
  if (pListing->pParent) pListing->pParent->vChildren.push_back(pListing);
  Listings().vOpen.push_back(pListing);
  std::size_t uLength = std::strlen(szPath);
  while (uLength > 1 && IsPlatformSeparator(szPath[uLength - 1])) --uLength;
  RememberLastDirectory(szPath, uLength, pListing);
}

DirListing* ListingOfPath(const std::string& strPath) {
  const std::vector<DirListing*>& vOpen = Listings().vOpen;
  for (auto it = vOpen.rbegin(); it != vOpen.rend(); ++it) {
    if ((*it)->dir.strPath == strPath) return *it;
  }
  return nullptr;
}

DirListing* LastDirectoryFor(const char* szPath, std::size_t& uName) {
  const ListingMemory& memory = Listings();
  if (!memory.pLast) return nullptr;
  std::size_t uDir = memory.strLastText.size();
  if (std::strncmp(szPath, memory.strLastText.c_str(), uDir) != 0 || !IsPlatformSeparator(szPath[uDir])) {
    return nullptr;
  }
  const char* pName = szPath + uDir + 1;
  if (!*pName) return nullptr;
  for (const char* p = pName; *p; ++p) {
    if (IsPlatformSeparator(*p)) return nullptr;
  }
  uName = uDir + 1;
  return memory.pLast;
}

void RememberLastDirectory(const char* szText, std::size_t uLength, DirListing* pListing) {
  ListingMemory& memory = Listings();
  memory.strLastText.assign(szText, uLength);
  memory.pLast = pListing;
}

void SwitchFileSystem(FileSystem* pFs) {
  Listings().mapMovedIn.clear();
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
      if (uEntry == NameIndex::NONE) return;
      if (eKind == NODE_FILE) {
        listing.index.NameFile(uEntry, to.szName, std::strlen(to.szName));
      } else {
        listing.index.Rename(uEntry, to.szName, std::strlen(to.szName), eKind);
      }
    });
  } else {
    NoteGone(from);
    NoteArrived(to.dir, to.szName, eKind);
    // A tune the walk moves into a directory bearing its new name is not
    // offered there again; nothing else is ever kept from the walk.
    if (eKind == NODE_FILE) Listings().mapMovedIn[to.dir.strPath].push_back(to.szName);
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
  std::vector<DirListing*>& vOpen = Listings().vOpen;
  vOpen.erase(std::remove(vOpen.begin(), vOpen.end(), pListing), vOpen.end());
  if (DirListing* pParent = pListing->pParent) {
    std::vector<DirListing*>& vSiblings = pParent->vChildren;
    vSiblings.erase(std::remove(vSiblings.begin(), vSiblings.end(), pListing), vSiblings.end());
  }
  for (DirListing* pChild : pListing->vChildren) pChild->pParent = nullptr;
  // A handle the reader ahead opened is its own: it closes it once no read of its own uses it.
  if (!pListing->pAhead) Fs().CloseDir(pListing->dir);
  delete pListing;
}

void CloseEveryListing(ListingMemory& memory) {
  memory.vKept.clear();
  while (!memory.vOpen.empty()) CloseListing(memory.vOpen.back());
}
