// Helpers for the tests that run the converter with options: texts, the
// comparison of two states of a tree, a collection on the disk with room for
// a map beside it, and the lines of a map.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_tree.h"
#include "tools/sample_collection.h"

// ---- Texts --------------------------------------------------------------------

std::string Join(const std::string& szDir, const std::string& szName);  // with '/' unless szDir is ""
std::string NameOf(const std::string& szPath);                          // behind the last '/'
std::string Without(std::string szText, char c);
bool StartsWith(const std::string& szText, const std::string& szStart);
bool EndsWith(const std::string& szText, const std::string& szEnd);
// The lines of a text file written here; none when it does not exist.
std::vector<std::string> FileLines(const std::string& szPath);

// ---- The state of a tree --------------------------------------------------------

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

// ---- Collections on the disk -----------------------------------------------------

void Write(const std::string& szRoot, const SampleCollection& sample);  // throws when it cannot
// The release document's path in the collection before the conversion.
std::string DocumentOf(const SampleCollection& sample);

// The collection on the disk, in a directory named chiptree, the map beside it.
class Collection {
 public:
  explicit Collection(const SampleCollection& sample) : root_(tree_.root() + "/chiptree") { Write(root_, sample); }
  const std::string& root() const { return root_; }
  // The directory that holds the collection, where maps go.
  const std::string& beside() const { return tree_.root(); }
  std::string Map(const std::string& szName = "run.map") const { return tree_.root() + "/" + szName; }
  std::string Path(const std::string& szRelative) const { return root_ + "/" + szRelative; }

 private:
  TempTree tree_;
  std::string root_;
};

// ---- Maps -------------------------------------------------------------------------

struct MapLine {
  std::string szOld;
  std::string szNew;
  bool bDocument = false;
};

// Every line of a map that is no comment, as written.
std::vector<MapLine> MapLines(const std::string& szMap);
// The lines that are moves, not the document's.
std::vector<MapLine> Moves(const std::vector<MapLine>& vLines);
// The last line of an undo.
std::string UndoneLine(std::size_t uReversed, std::size_t uMoves, const char* szDocument);
