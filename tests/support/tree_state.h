// The state of a tree as a run could change it, every entry with its kind,
// bytes, mode and times, and the one comparison of two states that the
// tests use, whatever part of a state they look at.
#pragma once

#include <map>
#include <string>
#include <vector>

// One entry as a run could change it.
struct EntryState {
  char cKind = '?';           // 'd' a real directory, 'f' a regular file, 'o' anything else
  std::string bytes;          // a file's content
  std::string target;         // where a link points (POSIX)
  long long llMode = 0;       // the permission bits on POSIX, the attributes on Windows
  long long llModified = 0;   // in the system's own units
  long long llAccessed = -1;  // likewise; -1 where it is not read (Windows)
};

// A regular file holding these bytes, as an expectation writes it.
EntryState FileState(const std::string& bytes);

// Every entry below dir, keyed by its path relative to dir with '/' between
// the names ("a/b.sid"); links are not followed. Reading it leaves the
// access times alone where the system lets the owner ask.
std::map<std::string, EntryState> TreeState(const std::string& dir);

// What a comparison of two states of a tree looks at: by default the kind,
// bytes, mode and times of every entry.
struct Compared {
  bool bModesAndTimes = true;   // false: none of them
  bool bDirectoryTimes = true;  // a directory's times, which renames inside it change
  bool bFileAccessTimes = true;
  bool bLinkTargets = false;  // where each link points
  std::string byLines;        // a file compared by its lines and mode only ("" for none)
};

// Only what the tree holds: which entries there are, of which kind, with
// which bytes, and where its links point.
Compared ContentOnly();

// The entries that differ, a line each, or "" when the trees are equal.
std::string StateDiff(const std::map<std::string, EntryState>& want, const std::map<std::string, EntryState>& have,
                      const Compared& compared = Compared());
// The same for regular files and their bytes, as Snapshot reads them.
std::string StateDiff(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& have);

// The tree as it was: every file with its bytes, mode and time; the release
// document (document, "" for none) by its lines, whose ends its rewriting
// changes; what the conversion logged aside.
std::string UndoDiff(const std::map<std::string, EntryState>& original, std::map<std::string, EntryState> now,
                     const std::string& document);

// The regular files below root as Snapshot reads them but the error log,
// whose lines come back in log, sorted.
std::map<std::string, std::string> TreeAndLog(const std::string& root, std::vector<std::string>& log);
