// Inside the platform layer: the move of a file where a rename cannot do it,
// because the target directory lies on another file system.
#pragma once

#include "platform/file_system.h"

// Copies the file whole into a hidden temporary file in the target directory,
// flushed to the disk and given the source's permission bits and modification
// time, renames that into place without replacing anything, and only then
// removes the source. On failure nothing of the copy is left and the source
// is whole under its name.
std::error_code CopyAcross(const DirHandle& fromDir, const char* szFrom, const DirHandle& toDir, const char* szTo);
