#include "run/move_map.h"

#include "platform/names.h"
#include "services/run_stop.h"

namespace {

const char* const HEADER_OF_RUN = "# yrma_2 map of a conversion";
const char* const HEADER_OF_PREVIEW = "# yrma_2 map of a dry run: nothing was moved";
const char* const FORMAT_LINES[] = {
    "# Each line: old path, a tab, new path, relative to the main directory, in the order done.",
    "# A line of three fields: the release document, its path again, and its fifth line before.",
};
// The line after a move that failed, and the line after one that a power
// cut or a kill left without its end; neither move is undone.
const char* const NOT_DONE = "# not done: the move above failed";
const char* const CUT_OFF = "# the line above was cut off by an interruption: it is not undone";
const char* const RELEASE_DOCUMENT = "DOCUMENTS/QX_SIDS.TXT";
const char* const NOT_A_LINE = "not a line of a map";

// The most of a map's first line that tells its kind.
constexpr std::size_t HEAD_BYTES = 256;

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

bool IsHeader(const std::string& szLine) { return szLine == HEADER_OF_RUN || szLine == HEADER_OF_PREVIEW; }

// The lines the map writes about itself.
bool IsOwnComment(const std::string& szLine) {
  return IsHeader(szLine) || szLine == FORMAT_LINES[0] || szLine == FORMAT_LINES[1] || szLine == NOT_DONE ||
         szLine == CUT_OFF;
}

std::string FirstLine(const std::string& szBytes) {
  std::string szLine = szBytes.substr(0, szBytes.find('\n'));
  if (!szLine.empty() && szLine.back() == '\r') szLine.pop_back();
  return szLine;
}

// ---- Reading -------------------------------------------------------------------

struct RawLine {
  std::string szText;     // without its line end
  bool bEnded = false;    // it had a line feed
  bool bDropped = false;  // a move that was not made, or a piece of a line
};

std::vector<RawLine> SplitLines(const std::string& szBytes) {
  std::vector<RawLine> vLines;
  for (std::size_t uStart = 0; uStart < szBytes.size();) {
    std::size_t uEnd = szBytes.find('\n', uStart);
    RawLine line;
    line.bEnded = uEnd != std::string::npos;
    if (!line.bEnded) uEnd = szBytes.size();
    line.szText = szBytes.substr(uStart, uEnd - uStart);
    if (!line.szText.empty() && line.szText.back() == '\r') line.szText.pop_back();
    vLines.push_back(line);
    uStart = uEnd + 1;
  }
  return vLines;
}

// A line that a marker withdraws, and a last line without its end, are no
// moves; the map's own lines stay what they are.
void DropWithdrawn(std::vector<RawLine>& vLines) {
  for (std::size_t i = 1; i < vLines.size(); ++i) {
    bool bMarker = vLines[i].szText == NOT_DONE || vLines[i].szText == CUT_OFF;
    if (bMarker && !IsOwnComment(vLines[i - 1].szText)) vLines[i - 1].bDropped = true;
  }
  RawLine& last = vLines.back();
  if (!last.bEnded && !IsOwnComment(last.szText)) last.bDropped = true;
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

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What is wrong with one name of a path; empty when nothing is.
std::string NameFault(const std::string& szName, const std::string& szWhich) {
  if (szName.empty() || szName == "." || szName == "..") {
    return szWhich + " holds an empty, \".\" or \"..\" name: it must lie inside the main directory";
  }
  for (char c : szName) {
    if (c != '/' && IsSpecialInPaths(c)) {
      return szWhich + " holds a name with '" + std::string(1, c) + "', which this system takes apart in a path";
    }
  }
  if (NamesAReservedDevice(szName.c_str())) return szWhich + " holds a name that Windows keeps for a device";
  return "";
}

// What is wrong with a path of the map, unescaped; empty when it lies
// strictly inside the main directory, by names alone, on every system.
std::string PathFault(const std::string& szPath, const std::string& szWhich) {
  if (szPath[0] == '/') return szWhich + " is not relative to the main directory";
  if (szPath.compare(0, 2, "\\\\") == 0) return szWhich + " is a network or device path";
  if (IsAsciiLetter(szPath[0]) && szPath.size() > 1 && szPath[1] == ':') return szWhich + " names a drive";
  for (std::size_t uStart = 0;;) {
    std::size_t uSlash = szPath.find('/', uStart);
    std::string szFault = NameFault(szPath.substr(uStart, uSlash - uStart), szWhich);
    if (!szFault.empty()) return szFault;
    if (uSlash == std::string::npos) return "";
    uStart = uSlash + 1;
  }
}

bool IsReleaseDocument(const std::string& szPath) {
  std::size_t uLength = std::char_traits<char>::length(RELEASE_DOCUMENT);
  return szPath.size() == uLength && EqualNoCase(szPath.c_str(), RELEASE_DOCUMENT, uLength);
}

// A path of the map as this system's path from the main directory.
std::string SystemPath(const std::string& szMapPath) {
  std::string szOut = ".";
  szOut += PLATFORM_SEPARATOR;
  for (char c : szMapPath) szOut += (c == '/') ? PLATFORM_SEPARATOR : c;
  return szOut;
}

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

// The entry of a line; what is wrong with it, or empty.
std::string ReadEntry(const std::string& szLine, MapEntry& entry) {
  if (szLine.find('\0') != std::string::npos) return "it holds a NUL byte";
  std::vector<std::string> vFields = Fields(szLine);
  if (vFields.size() != 2 && vFields.size() != 3) return NOT_A_LINE;
  std::string szOld, szNew;
  if (!Unescaped(vFields[0], szOld) || !Unescaped(vFields[1], szNew) || szOld.empty() || szNew.empty()) {
    return NOT_A_LINE;
  }
  std::string szFault = PathFault(szOld, "its old path");
  if (szFault.empty()) szFault = PathFault(szNew, "its new path");
  if (!szFault.empty()) return szFault;
  entry.bDocument = vFields.size() == 3;
  if (entry.bDocument && !Unescaped(vFields[2], entry.szLine)) return NOT_A_LINE;
  if (entry.bDocument && (szOld != szNew || !IsReleaseDocument(szOld))) {
    return std::string("a line of three fields names the release document ") + RELEASE_DOCUMENT +
           " twice, nothing else";
  }
  entry.szOld = SystemPath(szOld);
  entry.szNew = SystemPath(szNew);
  return "";
}

// What is wrong with one line kept; empty when nothing is.
std::string ReadLine(const std::string& szLine, MoveMap& map) {
  if (szLine.empty()) return "";
  if (IsHeader(szLine)) {
    bool bSameKind = (szLine == HEADER_OF_PREVIEW) == map.bPreview;
    return bSameKind ? "" : "a section of the other kind of run: a map holds only conversions or only dry runs";
  }
  if (IsOwnComment(szLine)) return "";
  MapEntry entry;
  std::string szFault = ReadEntry(szLine, entry);
  if (szFault.empty()) map.vEntries.push_back(entry);
  return szFault;
}

}  // namespace

// ---- Writing -------------------------------------------------------------------

MapWriter::~MapWriter() { CloseUserFile(file_); }

MapOutcome MapWriter::Prepare(const std::string& szFile, bool bPreview, std::string& szWhy) {
  bPreview_ = bPreview;
  const std::string szCannot = "the map " + szFile + " cannot be written";
  std::string szSystem;
  bool bInside = false;
  if (!OpenUserDirectory(szFile.c_str(), file_, szSystem)) {
    szWhy = szCannot;
    return MAP_FAILED;
  }
  if (!UserDirectoryIsInCurrentTree(file_, bInside, szSystem)) {
    szWhy = szCannot + " (" + szSystem + ")";
    return MAP_FAILED;
  }
  if (bInside) {
    szWhy = "the map " + szFile +
            " would lie inside the collection, which the run changes: put it beside the collection, for instance "
            "../moves.tsv";
    return MAP_REFUSED;
  }
  switch (OpenUserFile(file_, false, szSystem)) {
    case USER_FILE_MISSING: return MAP_OK;
    case USER_FILE_NOT_PLAIN:
      szWhy = szFile + " is a link, a special file or a file with other names: a map is a file of its own";
      return MAP_REFUSED;
    case USER_FILE_FAILED: szWhy = szCannot; return MAP_FAILED;
    case USER_FILE_OPEN: break;
  }
  bExists_ = true;
  long long llSize = UserFileSize(file_);
  if (llSize == 0) return MAP_OK;  // as good as a new one
  char acHead[HEAD_BYTES];
  char cLast = '\0';
  long lHead = ReadUserFileAt(file_, 0, acHead, sizeof acHead);
  if (llSize < 0 || lHead <= 0 || ReadUserFileAt(file_, llSize - 1, &cLast, 1) != 1) {
    szWhy = "the map " + szFile + " cannot be read";
    return MAP_FAILED;
  }
  std::string szHeader = FirstLine(std::string(acHead, static_cast<std::size_t>(lHead)));
  if (!IsHeader(szHeader)) {
    szWhy = szFile + " is not a map written by yrma_2: it is left as it is";
    return MAP_REFUSED;
  }
  if ((szHeader == HEADER_OF_PREVIEW) != bPreview) {
    szWhy = szFile + (bPreview ? " is the map of a conversion: a dry run adds nothing to it"
                               : " is the map of a dry run: a conversion adds nothing to it");
    return MAP_REFUSED;
  }
  bEndsCut_ = cLast != '\n';
  return MAP_OK;
}

bool MapWriter::Start(std::string& szWhy) {
  std::string szSystem;
  if (!bExists_ && OpenUserFile(file_, true, szSystem) != USER_FILE_OPEN) {
    szWhy = "the map " + file_.strPath + " cannot be written";
    return false;
  }
  // The whole head of the section at once.
  std::string szHead;
  if (bEndsCut_) szHead += std::string(TEXT_LINE_END) + CUT_OFF + TEXT_LINE_END;
  szHead += std::string(bPreview_ ? HEADER_OF_PREVIEW : HEADER_OF_RUN) + TEXT_LINE_END;
  for (const char* szFormat : FORMAT_LINES) szHead += std::string(szFormat) + TEXT_LINE_END;
  if (!AppendToUserFile(file_, szHead, szSystem)) {
    szWhy = "the map " + file_.strPath + " could not be written (" + szSystem + ")";
    return false;
  }
  return true;
}

bool MapWriter::WriteLine(const std::string& szLine) {
  if (!szFailure_.empty()) return false;
  std::string szSystem;
  if (AppendToUserFile(file_, szLine + TEXT_LINE_END, szSystem)) return true;
  szFailure_ = szSystem;
  StopBeforeNextMove();
  return false;
}

bool MapWriter::AboutToMove(const char* szOld, const char* szNew) {
  return WriteLine(MapPath(szOld) + '\t' + MapPath(szNew));
}

void MapWriter::MoveFailed(const char*, const char*) { WriteLine(NOT_DONE); }

bool MapWriter::AboutToReplace(const char* szDocument, const char* szOldLine) {
  return WriteLine(MapPath(szDocument) + '\t' + MapPath(szDocument) + '\t' + Escaped(szOldLine, false));
}

void MapWriter::NotReplaced(const char*) { WriteLine(NOT_DONE); }

bool MapWriter::Finish(std::string& szWhy) {
  bool bSynced = SyncUserFile(file_, szWhy);
  bool bClosed = CloseUserFile(file_);
  if (bSynced && !bClosed) szWhy = "it could not be closed";
  return bSynced && bClosed;
}

// ---- Reading -------------------------------------------------------------------

MapReading ReadMoveMap(const char* szFile, MoveMap& map, std::string& szWhy) {
  std::string szBytes;
  if (!ReadUserFile(szFile, szBytes, szWhy)) {
    szWhy = std::string("the map ") + szFile + " cannot be read";
    return MAP_UNREADABLE;
  }
  std::vector<RawLine> vLines = SplitLines(szBytes);
  if (vLines.empty() || !IsHeader(vLines[0].szText)) {
    szWhy = std::string(szFile) + " is not a map written by yrma_2";
    return MAP_BAD;
  }
  map.bPreview = vLines[0].szText == HEADER_OF_PREVIEW;
  DropWithdrawn(vLines);
  for (std::size_t i = 0; i < vLines.size(); ++i) {
    if (vLines[i].bDropped) continue;
    std::string szFault = ReadLine(vLines[i].szText, map);
    if (!szFault.empty()) {
      szWhy = std::string(szFile) + ", line " + std::to_string(i + 1) + ": " + szFault;
      return MAP_BAD;
    }
  }
  return MAP_READ;
}
