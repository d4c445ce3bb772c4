// The map of a run: every move done (or, in a preview, planned), one line
// each, the old path, a tab and the new path, relative to the main
// directory, in the order done; and the release document's fifth line as it
// was. A name holding a tab, a line end or a backslash is escaped as in C.
// Written as the run goes, a line at a time, so that the map of an
// interrupted run holds every move that happened.
#pragma once

#include <string>
#include <vector>

// Creates the map; false, with szWhy, when it cannot be written.
bool OpenMoveMap(const char* szFile, bool bPreview, std::string& szWhy);
// From now on every move is written to the map.
void MapEveryMove();
// The document's fifth line before it is replaced (a DocumentLineWatcher).
void MapDocumentLine(const char* szDocument, const char* szOldLine);
// Puts the map on the disk; false when some line could not be written.
bool CloseMoveMap(const char* szFile);

struct MapEntry {
  bool bDocument = false;
  std::string szOld;  // a path from the main directory, this system's separators
  std::string szNew;
  std::string szLine;  // of the document: its fifth line before the conversion
};

struct MoveMap {
  bool bPreview = false;  // written by a run that changed nothing
  std::vector<MapEntry> vEntries;
};

// False, with szWhy, when the file cannot be read or is no map.
bool ReadMoveMap(const char* szFile, MoveMap& map, std::string& szWhy);
