// Inside the platform layer: what it remembers from one call to the next, in
// one object, and the file system that every operation works on (the disk, a
// preview over it, or one that a test puts in), the rename that never
// replaces on any of them, and who is told of the moves.
#pragma once

#include <memory>

#include "platform/file_system.h"
#include "platform/listing.h"
#include "platform/read_ahead.h"

class MoveWatcher;

// Everything the layer remembers, made and ended by a LayerMemory. What it
// caches never disagrees with the disk as far as this run can know it:
// - the file system in use and who watches the moves: choices, no cache;
// - the open listings (the kept ones among them): what each directory held
//   when it was read, then kept in step by every operation that changes the
//   disk (NoteGone, NoteArrived, NoteMoved); what others change afterwards
//   is seen once the directory is read again, as platform.h says;
// - the names moved in: the run's own moves only, following the directories
//   it renames, so that a listing read later leaves out what the run brought;
// - the last directory: an open listing, by the text that led to it, and
//   forgotten whenever that text could lead elsewhere (a listing closes, a
//   directory moves, a listing with open ones below moves on);
// - the reader ahead: what it listed is adopted by the walk's own listing,
//   which then learns the names moved in meanwhile, and what it read is
//   taken only for an entry that the run has not renamed since; anywhere the
//   walk takes another road, the reader stops and the walk asks the disk.
struct LayerState {
  LayerState() = default;
  // Stops the reader; closes the listings still open.
  ~LayerState();
  LayerState(const LayerState&) = delete;
  LayerState& operator=(const LayerState&) = delete;

  FileSystem* pFs = nullptr;           // null: the disk
  std::unique_ptr<FileSystem> pOwnFs;  // a preview made for the passes
  MoveWatcher* pWatcher = nullptr;     // null: nobody
  ListingMemory listings;
  AheadReader reader;
};

// The one that works now: the one made last that still lives.
LayerState& Memory();

FileSystem& Fs();
// From now on the layer works on this one (null: the disk again); no
// listing may be open.
void UseFileSystem(FileSystem* pFs);

// Renames without ever replacing an entry of the target's name: by the file
// system's own refusal where it has one, else by looking first and then
// renaming plainly.
std::error_code RenameWithoutReplacing(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                       const char* szTo);

// From now on the watcher is told of every move; null: nobody is.
void WatchMoves(MoveWatcher* pWatcher);
// Tells the watcher, if there is one, of a move about to be made; false
// when the watcher refuses it.
bool TellMoveAhead(const char* szOld, const char* szNew);
// Tells the watcher, if there is one, that the move it heard of last failed.
void TellMoveFailed(const char* szOld, const char* szNew);
