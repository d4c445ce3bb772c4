// The names of one directory, as one listing reported them and as this run
// then changed them, found in any ASCII letter case without building strings.
//
// Entries keep the listing's order and are numbered from 0. Each holds a
// 32-bit hash of its upper-cased name and the name's text, about 12 bytes and
// the text per name. A file that this run names keeps only the hashes of its
// new name, not its text, as there are as many of them as the directory has
// tunes: a lookup that meets one asks the disk for the name (Name gives null).
// A directory the run renames, or a name it moved in, keeps its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file_system.h"

// Values one after another: the first block grows as a small directory
// needs it, the others are whole blocks that never move, so that growing
// copies no more than one block and no more than one block stands unused.
template <typename T>
class BlockArray {
 public:
  void Push(const T& value) {
    if (uCount_ < BLOCK) {
      vFirst_.push_back(value);
    } else {
      if (uCount_ % BLOCK == 0) vMore_.emplace_back(new T[BLOCK]);
      (*this)[uCount_] = value;
    }
    ++uCount_;
  }
  std::uint32_t Size() const { return uCount_; }
  T& operator[](std::uint32_t u) { return u < BLOCK ? vFirst_[u] : vMore_[u / BLOCK - 1][u % BLOCK]; }
  const T& operator[](std::uint32_t u) const { return u < BLOCK ? vFirst_[u] : vMore_[u / BLOCK - 1][u % BLOCK]; }

 private:
  static constexpr std::size_t BLOCK = 4096;
  std::vector<T> vFirst_;
  std::vector<std::unique_ptr<T[]>> vMore_;
  std::uint32_t uCount_ = 0;
};

// Names one after another, each ended by a NUL, in blocks that never move:
// a name's place stays valid while others are added. Blocks double from a
// small one up to BLOCK, so that a directory of few names costs little. A
// name longer than a block gets a block of its own, so no write goes past
// its block.
class NameArena {
 public:
  // The name's place, which At gives back.
  std::uint32_t Store(const char* szName, std::size_t uLength);
  const char* At(std::uint32_t uPlace) const { return vBlocks_[uPlace >> 16].get() + (uPlace & 0xFFFFu); }

 private:
  static constexpr std::size_t BLOCK = 64 * 1024;  // a place within it fits in 16 bits
  static constexpr std::size_t FIRST_BLOCK = 256;

  std::vector<std::unique_ptr<char[]>> vBlocks_;
  std::size_t uSize_ = 0;  // of the last block
  std::size_t uUsed_ = 0;  // of the last block; a full block forces a new one
};

// The names of one directory as a listing reported them, in its order, with
// their kinds: written by one thread, then only read, by every thread that
// shares it (the reader ahead, its workers, the index of the walk's listing),
// so that a directory's names are held once. About 20 bytes a name.
class NameList {
 public:
  void Add(const char* szName, NodeKind eKind);
  std::uint32_t Count() const { return vStart_.Size(); }
  const char* Name(std::uint32_t uEntry) const { return names_.At(vStart_[uEntry]); }
  NodeKind Kind(std::uint32_t uEntry) const { return static_cast<NodeKind>(vKind_[uEntry]); }
  void SetKind(std::uint32_t uEntry, NodeKind eKind) { vKind_[uEntry] = static_cast<unsigned char>(eKind); }
  void Clear();

 private:
  NameArena names_;
  BlockArray<std::uint32_t> vStart_;  // each name's place in names_
  BlockArray<unsigned char> vKind_;
};

class NameIndex {
 public:
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

  void Add(const char* szName, NodeKind eKind);
  // Takes a whole listing's names, which it then shares instead of copying;
  // only for an index that holds nothing yet.
  void AddList(std::shared_ptr<const NameList> pList);
  std::uint32_t Count() const { return entries_.Size(); }

  // The entry of the exact spelling, else the first in listing order that
  // matches without regard to ASCII case; NONE when there is none.
  std::uint32_t Find(const char* szName, std::size_t uLength) const;
  // The first entry in listing order that matches without regard to ASCII
  // case, the exact spelling not preferred and names moved in left out;
  // NONE when there is none.
  std::uint32_t FindFirstNoCase(const char* szName, std::size_t uLength) const;
  // The name as listed, or as this run gave it.
  const char* Name(std::uint32_t uEntry) const;
  std::size_t Length(std::uint32_t uEntry) const { return At(uEntry).uLength; }
  NodeKind Kind(std::uint32_t uEntry) const { return static_cast<NodeKind>(At(uEntry).ucKind); }
  void SetKind(std::uint32_t uEntry, NodeKind eKind) { At(uEntry).ucKind = eKind; }
  bool IsGone(std::uint32_t uEntry) const { return (At(uEntry).ucFlags & FLAG_GONE) != 0; }
  bool IsNotOffered(std::uint32_t uEntry) const { return (At(uEntry).ucFlags & FLAG_NOT_OFFERED) != 0; }
  // A name this run moved in from another directory: not offered, and not
  // found by FindFirstNoCase, as a listing read afresh does not offer it.
  void MarkMovedIn(std::uint32_t uEntry) { At(uEntry).ucFlags |= FLAG_NOT_OFFERED | FLAG_MOVED_IN; }

  // The entry's name left the directory.
  void Remove(std::uint32_t uEntry);
  // The entry now bears another name, which a listing will not offer again.
  void Rename(std::uint32_t uEntry, const char* szNewName, std::size_t uLength, NodeKind eKind);
  // A file that this run gave a new name, as Rename does, keeping only the
  // name's hashes unless KeepGivenNames was called.
  void NameFile(std::uint32_t uEntry, const char* szNewName, std::size_t uLength);
  // The entry is spelled so: by its text, or for one known by its hashes,
  // by the hash of its exact spelling.
  bool IsSpelled(std::uint32_t uEntry, const char* szName, std::size_t uLength) const;
  // The disk showed this name: an entry known by its hashes whose hashes are
  // this name's keeps it as its text from now on.
  void TakeText(const char* szName, std::size_t uLength);
  // Files named from now on keep their text, and an entry still known by its
  // hashes alone is taken for gone: for a directory whose given names the
  // disk had to tell once, so that it never needs to again.
  void KeepGivenNames();
  // A name this run brought into the directory from another one.
  void AddMovedIn(const char* szName, std::size_t uLength, NodeKind eKind);

  static std::uint64_t HashNoCase(const char* szName, std::size_t uLength);

 private:
  static constexpr unsigned char FLAG_GONE = 1;         // no longer in the directory
  static constexpr unsigned char FLAG_NOT_OFFERED = 2;  // this run put the name here
  static constexpr unsigned char FLAG_MOVED_IN = 4;     // from another directory
  static constexpr unsigned char FLAG_IN_LIST = 8;      // the name is entry uName of pList_
  static constexpr unsigned char FLAG_HASH_ONLY = 16;   // uName is the hash of the exact spelling
  static constexpr std::uint32_t EMPTY_SLOT = 0xFFFFFFFFu;

  struct Entry {
    std::uint32_t uHash;  // of the upper-cased name
    std::uint32_t uName;  // the name's place in arena_, its entry in pList_, or a hash
    std::uint16_t uLength;
    unsigned char ucKind;
    unsigned char ucFlags;
  };

  Entry& At(std::uint32_t uEntry) { return entries_[uEntry]; }
  const Entry& At(std::uint32_t uEntry) const { return entries_[uEntry]; }
  // Calls each(uEntry, bExact) for every entry that matches without regard to case.
  template <typename Each>
  void ForEachMatch(const char* szName, std::size_t uLength, Each each) const;
  // An entry whose name is stored as text.
  Entry TextEntry(const char* szName, std::size_t uLength, NodeKind eKind, unsigned uFlags);
  void AppendEntry(const Entry& entry);
  // The entry takes another name and what goes with it.
  void Reassign(std::uint32_t uEntry, const Entry& renamed);
  void InsertSlot(std::uint32_t uEntry);
  void EraseSlot(std::uint32_t uEntry);
  // Slots enough for uEntries entries, every entry held slotted again.
  void GrowSlots(std::size_t uEntries);
  static std::uint32_t SlotHash(const char* szName, std::size_t uLength) {
    return static_cast<std::uint32_t>(HashNoCase(szName, uLength));
  }
  static std::uint32_t ExactHash(const char* szName, std::size_t uLength);
  std::size_t HomeSlot(std::uint32_t uHash) const { return static_cast<std::size_t>(uHash) & (vSlots_.size() - 1); }

  BlockArray<Entry> entries_;
  NameArena arena_;
  std::shared_ptr<const NameList> pList_;  // the listing's names, when shared
  std::uint32_t uSlotted_ = 0;
  bool bKeepGiven_ = false;
  // Open addressing with linear probing: entry numbers, EMPTY_SLOT when free.
  std::vector<std::uint32_t> vSlots_;
};
