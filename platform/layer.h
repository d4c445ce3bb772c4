// Inside the platform layer: the file system that every operation works on
// (the disk, or a preview over it), and who is told of the moves done on it.
#pragma once

#include "platform/file_system.h"
#include "platform/platform.h"

FileSystem& Fs();
// From now on the layer works on this one (null: the disk again); no
// listing may be open.
void UseFileSystem(FileSystem* pFs);

// Tells the watcher, if there is one, of a move done.
void TellMoveWatcher(const char* szOld, const char* szNew);

// The fault a test asked for, and whether it asked for it at this name.
TestFault ActiveFault();
bool FaultHits(TestFault eFault, const char* szName);
