// Inside the platform layer: the open listings, what each one read of its
// directory and the bookkeeping of the changes this run makes, so that a
// listing never offers again what the run moved or named; and the directory
// looked up last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "platform/name_index.h"

struct AheadDirectory;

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
  // What the reader ahead listed and read here; it owns the handle then.
  std::shared_ptr<AheadDirectory> pAhead;
};

// Receives a directory's entries in its own order into what keeps them (a
// listing's index, the reader's own list: anything with Add(szName, eKind)),
// and the names that cannot be handed on unchanged.
template <typename Entries>
class EntryCollector : public ListSink {
 public:
  EntryCollector(Entries& entries, std::vector<std::string>& vUnreadable)
      : entries_(entries), vUnreadable_(vUnreadable) {}
  void Entry(const char* szName, NodeKind eKind) override { entries_.Add(szName, eKind); }
  void Unreadable(const std::string& strShown) override { vUnreadable_.push_back(strShown); }

 private:
  Entries& entries_;
  std::vector<std::string>& vUnreadable_;
};

// What the layer remembers of its listings between two calls.
struct ListingMemory {
  std::vector<DirListing*> vOpen;  // in the order opened
  // Files this run moved into a directory from another one, by the
  // directory's path, so that a later listing of it does not offer them.
  std::unordered_map<std::string, std::vector<std::string>> mapMovedIn;
  // The directory looked up last, by the text before its entry's name;
  // forgotten whenever the open listings could lead elsewhere.
  std::string strLastText;
  DirListing* pLast = nullptr;
  // While bKeep, a directory that FindEntryNoCase reads stays open, in vKept.
  bool bKeep = false;
  std::vector<DirListing*> vKept;  // in the order opened
};

// Closes what is still open, the listings opened last first.
void CloseEveryListing(ListingMemory& memory);

// Reads the whole directory of the listing's handle into its index.
std::error_code ReadListing(DirListing& listing);
// A listing read ahead, perhaps before this run moved names into its
// directory, learns them as a listing read now would hold them.
void NoteMovedInBefore(DirListing& listing);
// The names this run gave in the listing's directory, which its index knows
// by their hashes, read from the disk: from now on they are kept as text, and
// one the disk no longer shows is taken for gone.
std::error_code ReadGivenNames(DirListing& listing);
// Makes a listing just read one of the open ones. What the caller asks next
// is about the entries of its directory, whose path is szPath.
void AddListing(DirListing* pListing, const char* szPath);

// The open listing of the directory with this path, the one opened last.
DirListing* ListingOfPath(const std::string& strPath);

// The directory that a path's last component was looked up in last time, by
// the exact text before it: the walk asks about one directory many times in a
// row, and the text tells it without walking the open listings from the top.
// Its listing when szPath is that text, a separator and one plain name, which
// then begins at uName; null otherwise.
DirListing* LastDirectoryFor(const char* szPath, std::size_t& uName);
void RememberLastDirectory(const char* szText, std::size_t uLength, DirListing* pListing);

// From now on the layer works on this file system (null: the disk again),
// forgetting what the listings learnt of the moves on the one before. No
// listing may be open.
void SwitchFileSystem(FileSystem* pFs);

// An entry as resolving its path found it: its directory, the open listing of
// that directory it was found in (null when none) and its number there, and
// its name on the disk.
struct EntryAt {
  const DirHandle& dir;
  const DirListing* pListing;
  std::uint32_t uEntry;
  const char* szName;
};

// What a change did, for every open listing of the directories concerned.
void NoteGone(const EntryAt& entry);
void NoteArrived(const DirHandle& dir, const char* szName, NodeKind eKind);
void NoteMoved(const EntryAt& from, const EntryAt& to, NodeKind eKind);
