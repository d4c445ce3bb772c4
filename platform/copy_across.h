// Inside the platform layer: the move of a file where a rename cannot do it,
// because the target directory lies on another file system.
#pragma once

#include "platform/file_system.h"

// Copies the file whole into a hidden temporary file in the target directory,
// flushed to the disk and given the source's permission bits and modification
// time, renames that into place without replacing anything, and only then
// removes the source. 0 or an errno value; on failure nothing of the copy is
// left and the source is whole under its name.
int CopyAcross(const DirHandle& fromDir, const char* szFrom, const DirHandle& toDir, const char* szTo);
