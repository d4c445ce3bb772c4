#include "support/map_lines.h"

#include "support/texts.h"

std::vector<MapLine> MapLines(const std::string& szMap) {
  std::vector<MapLine> vLines;
  for (const std::string& szLine : FileLines(szMap)) {
    if (szLine.empty() || szLine[0] == '#') continue;
    std::size_t uTab = szLine.find('\t');
    std::size_t uTab2 = szLine.find('\t', uTab + 1);
    vLines.push_back({szLine.substr(0, uTab), szLine.substr(uTab + 1, uTab2 - uTab - 1), uTab2 != std::string::npos});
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
