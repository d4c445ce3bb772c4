// For tests only, never included by the program: the door through which a
// test puts a file system of its own under the whole layer, for instance one
// that wraps the disk and fails the operation the test wants.
#pragma once

#include "platform/file_system.h"
#include "platform/listing.h"

// From now on every operation of the layer works on this file system; null:
// on the disk again. No listing may be open, and no preview may run.
inline void UseFileSystemForTests(FileSystem* pFs) { SwitchFileSystem(pFs); }
