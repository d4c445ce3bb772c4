// The built-in table of old and new directory names.
#pragma once

#include <cstddef>

#include "services/path_utils.h"

// Where a row's names lie. The rows come in this order, a section at a time.
enum DirSection {
  SECTION_TOP,         // at the top level of the collection
  SECTION_VARIOUS,     // the various directory itself, also at the top level
  SECTION_IN_VARIOUS,  // inside VARIOUS, written relative to it
};

// One rename: the old name and the new name, relative to the section.
struct DirRename {
  DirSection eSection;
  const char* szOld;
  const char* szNew;
};

extern const DirRename szDir_Names[];
extern const std::size_t DIR_NAMES_COUNT;  // rows in szDir_Names, counted from the table itself

// The paths of one row as the rename pass hands them on, relative to the main
// directory with backslashes: the source starts with ".\\", the target does
// not, and rows inside VARIOUS get "VARIOUS\\" in front of both. False when
// either would not fit.
bool RenamePaths(const DirRename& row, char (&szSource)[BUFF_LEN], char (&szTarget)[BUFF_LEN]);
