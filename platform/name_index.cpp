// The names of one directory in an arena, and a hash table over them that
// finds a name in any ASCII letter case.

#include "platform/name_index.h"

#include <algorithm>
#include <cstring>

#include "platform/names.h"

namespace {

// Slots stay at most this full (in tenths), so that a miss ends soon.
constexpr std::size_t MAX_LOAD_TENTHS = 8;
// A power of two, and growth only doubles it, so HomeSlot can mask with the size less one instead
// of dividing.
constexpr std::size_t MIN_SLOTS = 16;

}  // namespace

std::uint64_t NameIndex::HashNoCase(const char* szName, std::size_t uLength) { return ::HashNoCase(szName, uLength); }

std::uint32_t NameIndex::ExactHash(const char* szName, std::size_t uLength) {
  std::uint32_t uHash = 2166136261u;  // FNV-1a, of the bytes as they are
  for (std::size_t i = 0; i < uLength; ++i) {
    uHash ^= static_cast<unsigned char>(szName[i]);
    uHash *= 16777619u;
  }
  return uHash;
}

std::uint32_t NameArena::Store(const char* szName, std::size_t uLength) {
  std::size_t uNeeded = uLength + 1;
  if (uNeeded > BLOCK) {
    vBlocks_.emplace_back(new char[uNeeded]);
    uUsed_ = uSize_;  // the next name starts a block again
  } else if (uUsed_ + uNeeded > uSize_) {
    uSize_ = uSize_ == 0 ? FIRST_BLOCK : std::min(2 * uSize_, BLOCK);
    while (uSize_ < uNeeded) uSize_ *= 2;  // at most BLOCK, as uNeeded is
    vBlocks_.emplace_back(new char[uSize_]);
    uUsed_ = 0;
  }
  std::size_t uOffset = uNeeded > BLOCK ? 0 : uUsed_;
  char* pPlace = vBlocks_.back().get() + uOffset;
  std::memcpy(pPlace, szName, uLength);
  pPlace[uLength] = '\0';
  if (uNeeded <= BLOCK) uUsed_ += uNeeded;
  return static_cast<std::uint32_t>(((vBlocks_.size() - 1) << 16) | uOffset);
}

void NameList::Add(const char* szName, NodeKind eKind) {
  vStart_.Push(names_.Store(szName, std::strlen(szName)));
  vKind_.Push(static_cast<unsigned char>(eKind));
}

void NameList::Clear() { *this = NameList(); }

NameIndex::Entry NameIndex::TextEntry(const char* szName, std::size_t uLength, NodeKind eKind, unsigned uFlags) {
  return {SlotHash(szName, uLength), arena_.Store(szName, uLength), static_cast<std::uint16_t>(uLength), eKind,
          static_cast<unsigned char>(uFlags)};
}

void NameIndex::AppendEntry(const Entry& entry) {
  entries_.Push(entry);
  InsertSlot(Count() - 1);
}

void NameIndex::Add(const char* szName, NodeKind eKind) {
  std::size_t uLength = std::strlen(szName);
  AppendEntry(TextEntry(szName, uLength, eKind, 0));
}

void NameIndex::AddList(std::shared_ptr<const NameList> pList) {
  pList_ = std::move(pList);
  GrowSlots(pList_->Count());  // once, not once a doubling
  for (std::uint32_t u = 0; u < pList_->Count(); ++u) {
    const char* szName = pList_->Name(u);
    std::size_t uLength = std::strlen(szName);
    AppendEntry({SlotHash(szName, uLength), u, static_cast<std::uint16_t>(uLength), pList_->Kind(u), FLAG_IN_LIST});
  }
}

void NameIndex::AddMovedIn(const char* szName, std::size_t uLength, NodeKind eKind) {
  AppendEntry(TextEntry(szName, uLength, eKind, FLAG_NOT_OFFERED | FLAG_MOVED_IN));
}

const char* NameIndex::Name(std::uint32_t uEntry) const {
  const Entry& entry = At(uEntry);
  if (entry.ucFlags & FLAG_HASH_ONLY) return nullptr;
  if (entry.ucFlags & FLAG_IN_LIST) return pList_->Name(entry.uName);
  return arena_.At(entry.uName);
}

void NameIndex::GrowSlots(std::size_t uEntries) {
  std::size_t uSize = MIN_SLOTS;
  while (uSize * MAX_LOAD_TENTHS < uEntries * 10) uSize *= 2;
  vSlots_.clear();
  vSlots_.shrink_to_fit();  // the old table goes before the new one comes
  vSlots_.assign(uSize, EMPTY_SLOT);
  uSlotted_ = 0;
  for (std::uint32_t i = 0; i < Count(); ++i) {
    if (!IsGone(i)) InsertSlot(i);
  }
}

void NameIndex::InsertSlot(std::uint32_t uEntry) {
  if ((static_cast<std::size_t>(uSlotted_) + 1) * 10 > vSlots_.size() * MAX_LOAD_TENTHS) {
    GrowSlots(static_cast<std::size_t>(uSlotted_) + 1);  // slots every entry, this one included
    return;
  }
  std::size_t uSlot = HomeSlot(At(uEntry).uHash);
  while (vSlots_[uSlot] != EMPTY_SLOT) uSlot = (uSlot + 1) & (vSlots_.size() - 1);
  vSlots_[uSlot] = uEntry;
  ++uSlotted_;
}

// Backward-shift deletion keeps every probe chain unbroken without markers.
void NameIndex::EraseSlot(std::uint32_t uEntry) {
  std::size_t uMask = vSlots_.size() - 1;
  std::size_t uSlot = HomeSlot(At(uEntry).uHash);
  while (vSlots_[uSlot] != uEntry) {
    if (vSlots_[uSlot] == EMPTY_SLOT) return;
    uSlot = (uSlot + 1) & uMask;
  }
  std::size_t uHole = uSlot;
  for (std::size_t uNext = (uHole + 1) & uMask; vSlots_[uNext] != EMPTY_SLOT; uNext = (uNext + 1) & uMask) {
    // With the hole at 5 and this slot at 7, an entry with home 6 stays, as a probe from 6 would
    // never reach 5, while one with home 4 moves. Across the end, with the hole at 15 and the slot
    // at 1, home 14 moves and home 0 stays.
    std::size_t uHome = HomeSlot(At(vSlots_[uNext]).uHash);
    // The entry may fill the hole when its home does not lie between hole and slot.
    bool bMovable = uHole <= uNext ? (uHome <= uHole || uHome > uNext) : (uHome <= uHole && uHome > uNext);
    if (bMovable) {
      vSlots_[uHole] = vSlots_[uNext];
      uHole = uNext;
    }
  }
  vSlots_[uHole] = EMPTY_SLOT;
  --uSlotted_;
}

template <typename Each>
void NameIndex::ForEachMatch(const char* szName, std::size_t uLength, Each each) const {
  if (vSlots_.empty()) return;
  std::uint32_t uHash = SlotHash(szName, uLength);
  for (std::size_t uSlot = HomeSlot(uHash); vSlots_[uSlot] != EMPTY_SLOT; uSlot = (uSlot + 1) & (vSlots_.size() - 1)) {
    std::uint32_t uEntry = vSlots_[uSlot];
    const Entry& entry = At(uEntry);
    if (entry.uHash != uHash || entry.uLength != uLength) continue;
    if (entry.ucFlags & FLAG_HASH_ONLY) {
      each(uEntry, entry.uName == ExactHash(szName, uLength));
      continue;
    }
    const char* szStored = Name(uEntry);
    if (EqualNoCase(szStored, szName, uLength)) each(uEntry, std::memcmp(szStored, szName, uLength) == 0);
  }
}

std::uint32_t NameIndex::Find(const char* szName, std::size_t uLength) const {
  std::uint32_t uExact = NONE;
  std::uint32_t uFirstNoCase = NONE;
  // Probing meets matches in slot order, not listing order, so the lowest number is kept. With
  // "song" as 0 and "Song" as 1, "Song" finds 1 and "SONG" finds 0.
  ForEachMatch(szName, uLength, [&](std::uint32_t uEntry, bool bExact) {
    if (bExact && uEntry < uExact) uExact = uEntry;
    if (uEntry < uFirstNoCase) uFirstNoCase = uEntry;
  });
  return uExact != NONE ? uExact : uFirstNoCase;
}

std::uint32_t NameIndex::FindFirstNoCase(const char* szName, std::size_t uLength) const {
  std::uint32_t uFirst = NONE;
  ForEachMatch(szName, uLength, [&](std::uint32_t uEntry, bool) {
    if (uEntry < uFirst && !(At(uEntry).ucFlags & FLAG_MOVED_IN)) uFirst = uEntry;
  });
  return uFirst;
}

void NameIndex::Remove(std::uint32_t uEntry) {
  if (IsGone(uEntry)) return;
  EraseSlot(uEntry);
  // The entry keeps its number and text, so the numbers that listings hold stay valid.
  At(uEntry).ucFlags |= FLAG_GONE;
}

void NameIndex::Reassign(std::uint32_t uEntry, const Entry& renamed) {
  if (!IsGone(uEntry)) EraseSlot(uEntry);
  At(uEntry) = renamed;
  InsertSlot(uEntry);
}

void NameIndex::Rename(std::uint32_t uEntry, const char* szNewName, std::size_t uLength, NodeKind eKind) {
  Reassign(uEntry, TextEntry(szNewName, uLength, eKind, FLAG_NOT_OFFERED));
}

void NameIndex::NameFile(std::uint32_t uEntry, const char* szNewName, std::size_t uLength) {
  if (bKeepGiven_) {
    Rename(uEntry, szNewName, uLength, NODE_FILE);
    return;
  }
  Reassign(uEntry, {SlotHash(szNewName, uLength), ExactHash(szNewName, uLength), static_cast<std::uint16_t>(uLength),
                    NODE_FILE, static_cast<unsigned char>(FLAG_NOT_OFFERED | FLAG_HASH_ONLY)});
}

bool NameIndex::IsSpelled(std::uint32_t uEntry, const char* szName, std::size_t uLength) const {
  const Entry& entry = At(uEntry);
  if (entry.uLength != uLength) return false;
  if (entry.ucFlags & FLAG_HASH_ONLY) return entry.uName == ExactHash(szName, uLength);
  return std::memcmp(Name(uEntry), szName, uLength) == 0;
}

void NameIndex::TakeText(const char* szName, std::size_t uLength) {
  ForEachMatch(szName, uLength, [&](std::uint32_t uEntry, bool bExact) {
    Entry& entry = At(uEntry);
    if (!bExact || !(entry.ucFlags & FLAG_HASH_ONLY)) return;
    entry.uName = arena_.Store(szName, uLength);
    entry.ucFlags = static_cast<unsigned char>(entry.ucFlags & ~FLAG_HASH_ONLY);
  });
}

void NameIndex::KeepGivenNames() {
  bKeepGiven_ = true;
  for (std::uint32_t u = 0; u < Count(); ++u) {
    if (At(u).ucFlags & FLAG_HASH_ONLY) Remove(u);
  }
}
