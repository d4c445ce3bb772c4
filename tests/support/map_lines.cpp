// The lines of a map read back, and the line an undo ends with.

#include "support/map_lines.h"

#include "support/texts.h"

// Splits each line of a map at its tabs into an old and a new path; a second tab marks the line as
// the document's, and Moves drops the lines so marked.
std::vector<MapLine> MapLines(const std::string& map) {
  std::vector<MapLine> vLines;
  for (const std::string& line : FileLines(map)) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t uTab = line.find('\t');
    std::size_t uTab2 = line.find('\t', uTab + 1);
    // "a<tab>b<tab>c" gives "a", "b" and true. In "a<tab>b" the second search finds nothing, and
    // the huge length that follows makes substr stop at the end of the line.
    vLines.push_back({line.substr(0, uTab), line.substr(uTab + 1, uTab2 - uTab - 1), uTab2 != std::string::npos});
  }
  return vLines;
}

std::vector<MapLine> Moves(const std::vector<MapLine>& vLines) {
  std::vector<MapLine> vMoves;
  for (const MapLine& line : vLines) {
    if (!line.bDocument) vMoves.push_back(line);
  }
  return vMoves;
}

std::string UndoneLine(std::size_t uReversed, std::size_t uMoves, const char* szDocument) {
  return "\nUndone: " + std::to_string(uReversed) + " of " + std::to_string(uMoves) +
         " moves reversed; the release document " + szDocument + ".\n";
}
