#include "run/move_map.h"

#include <cstring>
#include <iostream>

#include "platform/names.h"
#include "run/options.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "services/text_file.h"

namespace {

// These texts, the format lines and the markers are compared whole when a map is read. With a
// header reworded, maps already written are refused; with a format line reworded, the old one is
// taken for a broken move.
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

// A path from the main directory, as the map holds it.
std::string MapPath(const char* szPath) {
  if (szPath[0] == '.' && IsPlatformSeparator(szPath[1])) szPath += 2;
  return EscapedForLine(szPath, ESCAPE_SLASHED_PATH);
}

bool IsHeader(const std::string& strLine) { return strLine == HEADER_OF_RUN || strLine == HEADER_OF_PREVIEW; }

// The lines the map writes about itself.
bool IsOwnComment(const std::string& strLine) {
  // Whole texts are compared, not a leading '#', because a name may begin with one. None of these
  // texts holds a tab character, so no line of a move can equal one.
  return IsHeader(strLine) || strLine == FORMAT_LINES[0] || strLine == FORMAT_LINES[1] || strLine == NOT_DONE ||
         strLine == CUT_OFF;
}

// ---- Reading -------------------------------------------------------------------

// The lines that are no moves: a line that a marker withdraws, and a last
// line without its end; the map's own lines stay what they are.
std::vector<bool> Withdrawn(const std::vector<TextLine>& vLines) {
  std::vector<bool> vWithdrawn(vLines.size(), false);
  for (std::size_t i = 1; i < vLines.size(); ++i) {
    bool bMarker = vLines[i].strText == NOT_DONE || vLines[i].strText == CUT_OFF;
    // The map's own lines stay, so a header that lost just its line end is still checked for its
    // kind. Likewise, after a move, NOT_DONE and CUT_OFF, the move is withdrawn and NOT_DONE is
    // not.
    if (bMarker && !IsOwnComment(vLines[i - 1].strText)) vWithdrawn[i - 1] = true;
  }
  // Needs at least one line; ReadMoveMap has refused an empty file before it calls this.
  const TextLine& last = vLines.back();
  if (!last.bEnded && !IsOwnComment(last.strText)) vWithdrawn.back() = true;
  return vWithdrawn;
}

// The text of a map field; false for an escape the map never writes.
bool Unescaped(const std::string& strField, std::string& strOut) {
  strOut.clear();
  for (std::size_t i = 0; i < strField.size(); ++i) {
    char c = strField[i];
    if (c != '\\') {
      strOut += c;
      continue;
    }
    // Steps on to the character after the backslash, so a pair is used up together: two
    // backslashes and a t give one backslash and a t, not a tab. A backslash at the very end has
    // no partner and is refused.
    if (++i == strField.size()) return false;
    switch (strField[i]) {
      case 't': strOut += '\t'; break;
      case 'n': strOut += '\n'; break;
      case 'r': strOut += '\r'; break;
      case '\\': strOut += '\\'; break;
      default: return false;
    }
  }
  return true;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What is wrong with one name of a path; empty when nothing is.
std::string NameFault(const std::string& strName, const std::string& strWhich) {
  if (strName.empty() || strName == "." || strName == "..") {
    return strWhich + " holds an empty, \".\" or \"..\" name: it must lie inside the main directory";
  }
  for (char c : strName) {
    if (c != '/' && IsSpecialInPaths(c)) {
      return strWhich + " holds a name with '" + std::string(1, c) + "', which this system takes apart in a path";
    }
  }
  if (IsDeviceInPaths(strName.c_str())) return strWhich + " holds a name that Windows keeps for a device";
  return "";
}

// True for a file that the run itself writes in the main directory, in any
// letter case: a move there would put a tune where the run writes.
bool IsOwnFile(const std::string& strPath) {
  for (const char* szOwn : {ERROR_LOG_NAME, DOCUMENT_TEMP_FILE}) {
    if (strPath.size() == std::strlen(szOwn) && EqualNoCase(strPath.c_str(), szOwn, strPath.size())) return true;
  }
  return false;
}

// What is wrong with a path of the map, unescaped; empty when it lies
// strictly inside the main directory, by names alone, on this system, and
// is no file of the run's own.
std::string PathFault(const std::string& strPath, const std::string& strWhich) {
  if (IsOwnFile(strPath)) return strWhich + " is " + strPath + ", which the run itself writes in the main directory";
  if (strPath[0] == '/') return strWhich + " is not relative to the main directory";
  if (strPath.compare(0, 2, "\\\\") == 0) return strWhich + " is a network or device path";
  if (IsAsciiLetter(strPath[0]) && strPath.size() > 1 && strPath[1] == ':') return strWhich + " names a drive";
  for (std::size_t uStart = 0;;) {
    std::size_t uSlash = strPath.find('/', uStart);
    std::string strFault = NameFault(strPath.substr(uStart, uSlash - uStart), strWhich);
    if (!strFault.empty()) return strFault;
    if (uSlash == std::string::npos) return "";
    uStart = uSlash + 1;
  }
}

bool IsReleaseDocument(const std::string& strPath) {
  std::size_t uLength = std::char_traits<char>::length(RELEASE_DOCUMENT);
  // The lengths must agree first, or a longer path that merely begins with the document's would
  // pass.
  return strPath.size() == uLength && EqualNoCase(strPath.c_str(), RELEASE_DOCUMENT, uLength);
}

// A path of the map as this system's path from the main directory.
std::string SystemPath(const std::string& strMapPath) {
  std::string strOut = ".";
  strOut += PLATFORM_SEPARATOR;
  for (char c : strMapPath) strOut += (c == '/') ? PLATFORM_SEPARATOR : c;
  return strOut;
}

std::vector<std::string> Fields(const std::string& strLine) {
  std::vector<std::string> vFields;
  std::size_t uStart = 0;
  for (;;) {
    std::size_t uTab = strLine.find('\t', uStart);
    // Empty fields are kept. A release document whose fifth line was empty ends in a tab, and must
    // still count as three fields.
    vFields.push_back(strLine.substr(uStart, uTab == std::string::npos ? std::string::npos : uTab - uStart));
    if (uTab == std::string::npos) return vFields;
    uStart = uTab + 1;
  }
}

// The entry of a line; what is wrong with it, or empty.
std::string ReadEntry(const std::string& strLine, MapEntry& entry) {
  // NamesAReservedDevice and EqualNoCase get C strings, which end at a NUL: whatever followed it
  // would go unchecked.
  if (strLine.find('\0') != std::string::npos) return "it holds a NUL byte";
  std::vector<std::string> vFields = Fields(strLine);
  if (vFields.size() != 2 && vFields.size() != 3) return NOT_A_LINE;
  std::string strOld, strNew;
  // The line was split before this, while a tab inside a name was still written as an escape, so
  // it cannot be mistaken for the tab between fields.
  if (!Unescaped(vFields[0], strOld) || !Unescaped(vFields[1], strNew) || strOld.empty() || strNew.empty()) {
    return NOT_A_LINE;
  }
  std::string strFault = PathFault(strOld, "its old path");
  if (strFault.empty()) strFault = PathFault(strNew, "its new path");
  if (!strFault.empty()) return strFault;
  entry.bDocument = vFields.size() == 3;
  if (entry.bDocument && !Unescaped(vFields[2], entry.strLine)) return NOT_A_LINE;
  if (entry.bDocument && (strOld != strNew || !IsReleaseDocument(strOld))) {
    return std::string("a line of three fields names the release document ") + RELEASE_DOCUMENT +
           " twice, nothing else";
  }
  // Converted only after the checks, which expect the map's own form with '/' between names.
  entry.strOld = SystemPath(strOld);
  entry.strNew = SystemPath(strNew);
  return "";
}

// What is wrong with one line kept; empty when nothing is.
std::string ReadLine(const std::string& strLine, MoveMap& map) {
  if (strLine.empty()) return "";
  if (IsHeader(strLine)) {
    // Every section's header must match the first one's kind, which ReadMoveMap has put in
    // map.bPreview.
    bool bSameKind = (strLine == HEADER_OF_PREVIEW) == map.bPreview;
    return bSameKind ? "" : "a section of the other kind of run: a map holds only conversions or only dry runs";
  }
  if (IsOwnComment(strLine)) return "";
  MapEntry entry;
  std::string strFault = ReadEntry(strLine, entry);
  if (strFault.empty()) map.vEntries.push_back(entry);
  return strFault;
}

}  // namespace

// ---- Writing -------------------------------------------------------------------

MapWriter::~MapWriter() { CloseUserFile(file_); }

MapOutcome MapWriter::Prepare(const std::string& strFile, bool bPreview, std::string& strWhy) {
  bPreview_ = bPreview;
  const std::string strCannot = "the map " + strFile + " cannot be written";
  bool bInside = false;
  std::error_code error = OpenUserDirectory(strFile.c_str(), file_);
  if (!error) error = UserDirectoryIsInCurrentTree(file_, bInside);
  if (error) {
    strWhy = strCannot + " (" + error.message() + ")";
    return MAP_FAILED;
  }
  if (bInside) {
    strWhy = "the map " + strFile +
             " would lie inside the collection, which the run changes: put it beside the collection, for instance "
             "../moves.tsv";
    return MAP_REFUSED;
  }
  error = OpenUserFile(file_, false);
  if (IsNothingThere(error)) return MAP_OK;
  if (error == NotARegularFile()) {
    strWhy = strFile + " is a link, a special file or a file with other names: a map is a file of its own";
    return MAP_REFUSED;
  }
  if (error) {
    strWhy = strCannot + " (" + error.message() + ")";
    return MAP_FAILED;
  }
  bExists_ = true;
  long long llSize = -1;
  std::error_code sized = UserFileSize(file_, llSize);
  if (!sized && llSize == 0) return MAP_OK;  // as good as a new one
  char acHead[HEAD_BYTES];
  char cLast = '\0';
  std::size_t uHead = 0, uLast = 0;
  if (sized || ReadUserFileAt(file_, 0, acHead, sizeof acHead, uHead) || uHead == 0 ||
      ReadUserFileAt(file_, llSize - 1, &cLast, 1, uLast) || uLast != 1) {
    strWhy = "the map " + strFile + " cannot be read";
    return MAP_FAILED;
  }
  std::string strHeader = SplitLines(std::string(acHead, uHead)).front().strText;
  if (!IsHeader(strHeader)) {
    strWhy = strFile + " is not a map written by yrma_2: it is left as it is";
    return MAP_REFUSED;
  }
  if ((strHeader == HEADER_OF_PREVIEW) != bPreview) {
    strWhy = strFile + (bPreview ? " is the map of a conversion: a dry run adds nothing to it"
                                 : " is the map of a dry run: a conversion adds nothing to it");
    return MAP_REFUSED;
  }
  bEndsCut_ = cLast != '\n';
  return MAP_OK;
}

bool MapWriter::Start(std::string& strWhy) {
  if (std::error_code error = bExists_ ? std::error_code() : OpenUserFile(file_, true)) {
    // Another program put something there since Prepare looked.
    std::string strSystem = error == NotARegularFile()
                                ? "a link, a special file or a file with other names took its place"
                                : error.message();
    strWhy = "the map " + file_.strPath + " cannot be written (" + strSystem + ")";
    return false;
  }
  // The whole head of the section at once.
  std::string strHead;
  if (bEndsCut_) strHead += std::string(TEXT_LINE_END) + CUT_OFF + TEXT_LINE_END;
  strHead += std::string(bPreview_ ? HEADER_OF_PREVIEW : HEADER_OF_RUN) + TEXT_LINE_END;
  for (const char* szFormat : FORMAT_LINES) strHead += std::string(szFormat) + TEXT_LINE_END;
  if (std::error_code error = AppendToUserFile(file_, strHead)) {
    strWhy = "the map " + file_.strPath + " could not be written (" + error.message() + ")";
    return false;
  }
  return true;
}

bool MapWriter::WriteLine(const std::string& strLine) {
  if (failure_) return false;
  failure_ = AppendToUserFile(file_, strLine + TEXT_LINE_END);
  if (!failure_) return true;
  stop_.StopBeforeNextMove();
  return false;
}

bool MapWriter::AboutToMove(const char* szOld, const char* szNew) {
  return WriteLine(MapPath(szOld) + '\t' + MapPath(szNew));
}

// The marker counts for the line directly above, so no other line may be written between
// AboutToMove and this call for the same move.
void MapWriter::MoveFailed(const char*, const char*) { WriteLine(NOT_DONE); }

bool MapWriter::AboutToReplace(const char* szDocument, const char* szOldLine) {
  return WriteLine(MapPath(szDocument) + '\t' + MapPath(szDocument) + '\t' + EscapedForLine(szOldLine, ESCAPE_TEXT));
}

void MapWriter::NotReplaced(const char*) { WriteLine(NOT_DONE); }

bool MapWriter::Finish(std::string& strWhy) {
  std::error_code synced = SyncUserFile(file_);
  std::error_code closed = CloseUserFile(file_);
  if (synced) strWhy = synced.message();
  if (!synced && closed) strWhy = "it could not be closed (" + closed.message() + ")";
  return !synced && !closed;
}

// ---- Reading -------------------------------------------------------------------

MapReading ReadMoveMap(const char* szFile, MoveMap& map, std::string& strWhy) {
  std::string strBytes;
  if (std::error_code error = ReadUserFile(szFile, strBytes)) {
    strWhy = std::string("the map ") + szFile + " cannot be read (" + error.message() + ")";
    return MAP_UNREADABLE;
  }
  std::vector<TextLine> vLines = SplitLines(strBytes);
  if (vLines.empty() || !IsHeader(vLines[0].strText)) {
    strWhy = std::string(szFile) + " is not a map written by yrma_2";
    return MAP_BAD;
  }
  map.bPreview = vLines[0].strText == HEADER_OF_PREVIEW;
  std::vector<bool> vWithdrawn = Withdrawn(vLines);
  for (std::size_t i = 0; i < vLines.size(); ++i) {
    if (vWithdrawn[i]) continue;
    std::string strFault = ReadLine(vLines[i].strText, map);
    if (!strFault.empty()) {
      strWhy = std::string(szFile) + ", line " + std::to_string(i + 1) + ": " + strFault;
      return MAP_BAD;
    }
  }
  return MAP_READ;
}

bool ReadMapOfMoves(const char* szFile, const char* szNothingDone, MoveMap& map, int& iExit) {
  std::string strWhy;
  MapReading eRead = ReadMoveMap(szFile, map, strWhy);
  iExit = eRead == MAP_UNREADABLE ? EXIT_SOMETHING_FAILED : EXIT_BAD_USAGE;
  if (eRead == MAP_READ && map.bPreview) {
    strWhy = std::string(szFile) + " is the map of a dry run: nothing was moved, so " + szNothingDone;
  } else if (eRead == MAP_READ) {
    return true;
  }
  std::cerr << "yrma_2: " << strWhy << '\n';
  return false;
}
