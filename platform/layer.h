// Inside the platform layer: the file system that every operation works on
// (the disk, a preview over it, or one that a test puts in), the rename that
// never replaces on any of them, and who is told of the moves.
#pragma once

#include "platform/file_system.h"

class MoveWatcher;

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
