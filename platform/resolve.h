// Inside the platform layer: the letter-case rule by which a path reaches an
// entry, through the open listings where there are some and on the disk
// where there are none.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/layer.h"
#include "platform/listing.h"
#include "platform/name_index.h"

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
    if (DirListing* pOpen = ListingOfPath(fresh.strPath)) {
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
  std::string strOwnName;   // keeps the name when it lies nowhere else
  NodeKind eKind = NODE_MISSING;
  std::error_code error;  // why Resolve failed
  const DirHandle& Dir() const { return place.Dir(); }
  EntryAt At() const { return {Dir(), place.pListing, uEntry, szName}; }
};

// Resolves every component without regard to ASCII case. The last component
// may be missing (eKind NODE_MISSING). False when the path is empty or a
// directory on the way is missing, is a link or is not a directory (t.error
// is then ENOENT), and when a directory that the path needs could not be
// opened or listed, or an entry's kind could not be read (t.error is the
// system's): a name that could not be looked for is never taken for a
// missing one.
bool Resolve(const char* szPath, Target& t);
