// The lines of a map of a run as the tests read them back, and the line
// that an undo ends with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct MapLine {
  std::string old_path;
  std::string new_path;
  bool bDocument = false;
};

// Every line of a map that is no comment, as written.
std::vector<MapLine> MapLines(const std::string& map);
// The lines that are moves, not the document's.
std::vector<MapLine> Moves(const std::vector<MapLine>& vLines);
// The last line of an undo.
std::string UndoneLine(std::size_t uReversed, std::size_t uMoves, const char* szDocument);
