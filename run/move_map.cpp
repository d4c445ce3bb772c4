#include "run/move_map.h"

#include <sstream>

#include "platform/platform.h"
#include "services/file_copy.h"

namespace {

const char* const HEADER_OF_RUN = "# yrma_2 map of a conversion";
const char* const HEADER_OF_PREVIEW = "# yrma_2 map of a dry run: nothing was moved";
const char* const FORMAT_LINES[] = {
    "# Each line: old path, a tab, new path, relative to the main directory, in the order done.",
    "# A line of three fields: the release document, its path again, and its fifth line before.",
};

TextOutputFile g_foutMap;
bool g_bMapWritten = true;

// A text escaped for the map; in a path every separator becomes '/'.
std::string Escaped(const char* szText, bool bPath) {
  std::string szOut;
  for (const char* p = szText; *p; ++p) {
    if (*p == '\t') {
      szOut += "\\t";
    } else if (*p == '\n') {
      szOut += "\\n";
    } else if (*p == '\r') {
      szOut += "\\r";
    } else if (bPath && IsPlatformSeparator(*p)) {
      szOut += '/';
    } else if (*p == '\\') {
      szOut += "\\\\";
    } else {
      szOut += *p;
    }
  }
  return szOut;
}

// A path from the main directory, as the map holds it.
std::string MapPath(const char* szPath) {
  if (szPath[0] == '.' && IsPlatformSeparator(szPath[1])) szPath += 2;
  return Escaped(szPath, true);
}

// The text of a map field; false for an escape the map never writes.
bool Unescaped(const std::string& szField, std::string& szOut) {
  szOut.clear();
  for (std::size_t i = 0; i < szField.size(); ++i) {
    char c = szField[i];
    if (c != '\\') {
      szOut += c;
      continue;
    }
    if (++i == szField.size()) return false;
    switch (szField[i]) {
      case 't': szOut += '\t'; break;
      case 'n': szOut += '\n'; break;
      case 'r': szOut += '\r'; break;
      case '\\': szOut += '\\'; break;
      default: return false;
    }
  }
  return true;
}

// A path of the map as this system's path from the main directory.
std::string SystemPath(const std::string& szMapPath) {
  std::string szOut = ".";
  szOut += PLATFORM_SEPARATOR;
  for (char c : szMapPath) szOut += (c == '/') ? PLATFORM_SEPARATOR : c;
  return szOut;
}

void WriteLine(const std::string& szLine) {
  g_foutMap << szLine << '\n' << std::flush;  // an interrupted run's map holds what happened
  if (!g_foutMap) g_bMapWritten = false;
}

void MapMove(const char* szOld, const char* szNew) { WriteLine(MapPath(szOld) + '\t' + MapPath(szNew)); }

std::vector<std::string> Fields(const std::string& szLine) {
  std::vector<std::string> vFields;
  std::size_t uStart = 0;
  for (;;) {
    std::size_t uTab = szLine.find('\t', uStart);
    vFields.push_back(szLine.substr(uStart, uTab == std::string::npos ? std::string::npos : uTab - uStart));
    if (uTab == std::string::npos) return vFields;
    uStart = uTab + 1;
  }
}

bool ReadEntry(const std::string& szLine, MapEntry& entry) {
  std::vector<std::string> vFields = Fields(szLine);
  if (vFields.size() != 2 && vFields.size() != 3) return false;
  std::string szOld, szNew;
  if (!Unescaped(vFields[0], szOld) || !Unescaped(vFields[1], szNew) || szOld.empty() || szNew.empty()) return false;
  entry.szOld = SystemPath(szOld);
  entry.szNew = SystemPath(szNew);
  entry.bDocument = vFields.size() == 3;
  return !entry.bDocument || Unescaped(vFields[2], entry.szLine);
}

}  // namespace

bool OpenMoveMap(const char* szFile, bool bPreview, std::string& szWhy) {
  if (!OpenTextOutput(g_foutMap, szFile)) {
    szWhy = std::string("the map ") + szFile + " cannot be written";
    return false;
  }
  g_foutMap << (bPreview ? HEADER_OF_PREVIEW : HEADER_OF_RUN) << '\n';
  for (const char* szFormat : FORMAT_LINES) g_foutMap << szFormat << '\n';
  g_foutMap << std::flush;
  g_bMapWritten = static_cast<bool>(g_foutMap);
  return true;
}

void MapEveryMove() { WatchMoves(MapMove); }

void MapDocumentLine(const char* szDocument, const char* szOldLine) {
  WriteLine(MapPath(szDocument) + '\t' + MapPath(szDocument) + '\t' + Escaped(szOldLine, false));
}

bool CloseMoveMap(const char* szFile) {
  WatchMoves(nullptr);
  g_foutMap.close();
  bool bClosed = !g_foutMap.fail();
  return g_bMapWritten && bClosed && SyncFile(szFile);
}

bool ReadMoveMap(const char* szFile, MoveMap& map, std::string& szWhy) {
  std::string szBytes;
  if (!ReadWholeFile(szFile, szBytes)) {
    szWhy = std::string("the map ") + szFile + " cannot be read";
    return false;
  }
  std::istringstream fin(szBytes);
  std::string szLine;
  std::getline(fin, szLine);
  if (!szLine.empty() && szLine.back() == '\r') szLine.pop_back();
  map.bPreview = szLine == HEADER_OF_PREVIEW;
  if (!map.bPreview && szLine != HEADER_OF_RUN) {
    szWhy = std::string(szFile) + " is not a map written by yrma_2";
    return false;
  }
  for (int iLine = 2; std::getline(fin, szLine); ++iLine) {
    if (!szLine.empty() && szLine.back() == '\r') szLine.pop_back();
    if (szLine.empty() || szLine == FORMAT_LINES[0] || szLine == FORMAT_LINES[1]) continue;
    MapEntry entry;
    if (!ReadEntry(szLine, entry)) {
      szWhy = std::string(szFile) + ", line " + std::to_string(iLine) + ": not a line of a map";
      return false;
    }
    map.vEntries.push_back(entry);
  }
  return true;
}
