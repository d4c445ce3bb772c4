// Inside the platform layer: the open listings it works in, the letter-case
// rule by which a path reaches an entry through them, and the bookkeeping of
// the changes this run makes, so that a listing never offers again what the
// run moved or named. The operations themselves are in platform.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/name_index.h"
#include "platform/platform.h"

// One open listing: the directory's handle and what it held when opened.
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

// The file system the layer works on: the disk, or a preview over it.
FileSystem& Fs();
// From now on the layer works on this one (null: the disk again); no
// listing may be open.
void UseFileSystem(FileSystem* pFs);

// The open listing of the directory with this path, the one opened last.
DirListing* ListingOfPath(const std::string& szPath);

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

// Resolves every component without regard to ASCII case. False when the path
// is empty or a directory on the way is missing, is a link or is not a
// directory. The last component may be missing (eKind NODE_MISSING).
bool Resolve(const char* szPath, Target& t);

// What a change did, for every open listing of the directories concerned.
void NoteGone(const Target& t);
void NoteArrived(const DirHandle& dir, const char* szName, NodeKind eKind);
void NoteMoved(const Target& from, const Target& to, NodeKind eKind);

// The fault a test asked for, and whether it asked for it at this name.
TestFault ActiveFault();
bool FaultHits(TestFault eFault, const char* szName);
