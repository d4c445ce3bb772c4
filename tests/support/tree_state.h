// The state of a tree as a run could change it, every entry with its kind,
// bytes, mode and times, and the comparison of two such states.
#pragma once

#include <map>
#include <string>

// One entry as a run could change it.
struct EntryState {
  char cKind = '?';           // 'd' a real directory, 'f' a regular file, 'o' anything else
  std::string szBytes;        // a file's content
  long long llMode = 0;       // the permission bits on POSIX, the attributes on Windows
  long long llModified = 0;   // in the system's own units
  long long llAccessed = -1;  // likewise; -1 where it is not read (Windows)
};

// Every entry below dir, keyed by its path relative to dir with '/' between
// the names ("a/b.sid"); links are not followed. Reading it leaves the
// access times alone where the system lets the owner ask.
std::map<std::string, EntryState> TreeState(const std::string& dir);

// What a comparison of two states of a tree looks at.
struct Compared {
  bool bDirectoryTimes = true;  // a directory's times, which renames inside it change
  bool bFileAccessTimes = true;
  std::string szByLines;  // a file compared by its lines and mode only ("" for none)
};

// The entries that differ, a line each, or "" when the trees are equal.
std::string StateDiff(const std::map<std::string, EntryState>& mapWant,
                      const std::map<std::string, EntryState>& mapHave, const Compared& compared = Compared());

// The tree as it was: every file with its bytes, mode and time; the release
// document (szDocument, "" for none) by its lines, whose ends its rewriting
// changes; what the conversion logged aside.
std::string UndoDiff(const std::map<std::string, EntryState>& mapOriginal, std::map<std::string, EntryState> mapNow,
                     const std::string& szDocument);
