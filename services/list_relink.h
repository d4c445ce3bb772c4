// A list of paths brought up to date with the moves of a map: every path
// that names something the moves reached gets its new names, and nothing
// else changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/move_table.h"
#include "services/path_list.h"

// Whether a path from the main directory ("./A/B", this system's
// separators) names an entry of the collection.
using EntryTest = std::function<bool(const std::string& strPath)>;

struct PathChange {
  std::string strOld;  // the path as the list wrote it
  std::string strNew;
};

enum PathTrouble {
  PATH_NOT_FOUND,   // the moves reached it, but its new form names no entry: it stays as it is
  PATH_NOT_IN_MAP,  // a tune's path that the moves did not reach
};

struct PathLeft {
  PathTrouble eTrouble;
  std::string strPath;  // as the list writes it
};

struct RelinkedList {
  std::string strText;               // the whole new text
  std::vector<PathChange> vChanges;  // in the order of the list
  std::vector<PathLeft> vLeft;       // likewise
  int iNotFound = 0;
  int iNotInMap = 0;
};

// The part of a path that names an entry of the collection is the longest
// tail of its names that the moves reached and whose new form names an
// entry; what comes before it (a drive, the folders above the collection,
// "../") is kept as written. A path that names an entry as it is written
// stays as it is, whatever the map says of it.
RelinkedList RelinkList(const std::string& strBytes, ListFormat eFormat, const MoveTable& table,
                        const EntryTest& isEntry);
