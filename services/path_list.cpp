#include "services/path_list.h"

#include <cstring>

#include "platform/names.h"

namespace {

const char* const BYTE_ORDER_MARK = "\xEF\xBB\xBF";
const char* const URL_SCHEME = "file:";
// What a URL's path keeps unencoded: RFC 3986's unreserved characters and
// those a path segment may hold as they are.
const char* const URL_PLAIN = "-._~!$&'()*+,;=:@";

bool EndsWithNoCase(const std::string& strText, const char* szEnd) {
  std::size_t uLength = std::strlen(szEnd);
  return strText.size() >= uLength && EqualNoCase(strText.c_str() + strText.size() - uLength, szEnd, uLength);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetter(char c) { return AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z'; }

// One of the characters, never the NUL byte that ends them.
bool IsOneOf(char c, const char* szSet) { return c != '\0' && std::strchr(szSet, c); }

// The span between uStart and uEnd without the blanks around it.
TextSpan Trimmed(const std::string& strBytes, std::size_t uStart, std::size_t uEnd) {
  while (uStart < uEnd && IsBlank(strBytes[uStart])) ++uStart;
  while (uEnd > uStart && IsBlank(strBytes[uEnd - 1])) --uEnd;
  return {uStart, uEnd - uStart};
}

// Where the value of a FileN= line begins; false for any other line.
bool FileKeyEnds(const std::string& strBytes, const TextSpan& line, std::size_t& uValue) {
  std::size_t i = line.uStart + 4;
  if (line.uLength < 6 || !EqualNoCase(strBytes.c_str() + line.uStart, "file", 4) || !IsDigit(strBytes[i])) {
    return false;
  }
  while (i < line.End() && IsDigit(strBytes[i])) ++i;
  if (i == line.End() || strBytes[i] != '=') return false;
  uValue = i + 1;
  return true;
}

// The path that a line holds, by the list's format; false for none.
bool PathOfLine(const std::string& strBytes, const TextSpan& line, ListFormat eFormat, TextSpan& path) {
  if (line.uLength == 0) return false;
  path = line;
  switch (eFormat) {
    case LIST_M3U: return strBytes[line.uStart] != '#';
    case LIST_PLS: {
      std::size_t uValue;
      if (!FileKeyEnds(strBytes, line, uValue)) return false;
      path = Trimmed(strBytes, uValue, line.End());
      return path.uLength > 0;
    }
    case LIST_PLAIN: return true;
  }
  return false;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  char cUpper = AsciiUpper(c);
  return (cUpper >= 'A' && cUpper <= 'F') ? cUpper - 'A' + 10 : -1;
}

// A name of a URL's path as it reads; a '%' without two hex digits stays itself.
std::string PercentDecoded(const std::string& strText) {
  std::string strOut;
  for (std::size_t i = 0; i < strText.size(); ++i) {
    int iHigh = i + 2 < strText.size() ? HexValue(strText[i + 1]) : -1;
    int iLow = iHigh >= 0 ? HexValue(strText[i + 2]) : -1;
    if (strText[i] == '%' && iLow >= 0) {
      strOut += static_cast<char>(iHigh * 16 + iLow);
      i += 2;
    } else {
      strOut += strText[i];
    }
  }
  return strOut;
}

std::string PercentEncoded(const std::string& strName) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string strOut;
  for (char c : strName) {
    unsigned char uc = static_cast<unsigned char>(c);
    bool bPlain = (uc < 0x80 && (IsDigit(c) || IsLetter(c))) || IsOneOf(c, URL_PLAIN);
    if (bPlain) {
      strOut += c;
    } else {
      strOut += '%';
      strOut += HEX[uc >> 4];
      strOut += HEX[uc & 0xF];
    }
  }
  return strOut;
}

// A URL of another scheme than file: (http://host/...), which names nothing
// on this machine. A scheme has two letters at least, so that a drive is none.
bool IsOtherUrl(const std::string& strPath) {
  std::size_t i = 0;
  while (i < strPath.size() && (IsLetter(strPath[i]) || IsDigit(strPath[i]) || IsOneOf(strPath[i], "+-."))) ++i;
  bool bScheme = i >= 2 && IsLetter(strPath[0]) && strPath.compare(i, 3, "://") == 0;
  return bScheme && !EqualNoCase(strPath.c_str(), URL_SCHEME, i + 1);
}

bool IsListSeparator(bool bUrl, char c) { return c == '/' || (!bUrl && c == '\\'); }

// A name that an entry of the collection may bear, wherever the list was written.
bool MayNameAnEntry(const std::string& strName) {
  if (strName.empty() || IsDotName(strName.c_str())) return false;
  for (char c : strName) {
    if (c == '/' || c == '\\' || c == '\0' || IsSpecialInPaths(c)) return false;
  }
  return true;
}

// The separator that joins new names: a URL's own, the one before them, or
// the first the path holds.
char SeparatorFor(const std::string& strPath, const WrittenPath& path, std::size_t uFrom) {
  if (path.bUrl) return '/';
  if (uFrom > 0) return strPath[path.vSpans[uFrom].uStart - 1];
  std::size_t uFirst = strPath.find_first_of("/\\");
  return uFirst == std::string::npos ? PLATFORM_SEPARATOR : strPath[uFirst];
}

}  // namespace

ListFormat ListFormatOf(const std::string& strFileName) {
  if (EndsWithNoCase(strFileName, ".m3u") || EndsWithNoCase(strFileName, ".m3u8")) return LIST_M3U;
  if (EndsWithNoCase(strFileName, ".pls")) return LIST_PLS;
  return LIST_PLAIN;
}

std::vector<TextSpan> PathsInList(const std::string& strBytes, ListFormat eFormat) {
  std::vector<TextSpan> vPaths;
  std::size_t uStart = strBytes.compare(0, 3, BYTE_ORDER_MARK) == 0 ? 3 : 0;
  while (uStart < strBytes.size()) {
    std::size_t uFeed = strBytes.find('\n', uStart);
    std::size_t uEnd = uFeed == std::string::npos ? strBytes.size() : uFeed;
    std::size_t uNext = uFeed == std::string::npos ? uEnd : uFeed + 1;
    if (uEnd > uStart && strBytes[uEnd - 1] == '\r') --uEnd;
    TextSpan path;
    if (PathOfLine(strBytes, Trimmed(strBytes, uStart, uEnd), eFormat, path)) vPaths.push_back(path);
    uStart = uNext;
  }
  return vPaths;
}

WrittenPath TakeApart(const std::string& strPath) {
  WrittenPath path;
  if (IsOtherUrl(strPath)) return path;
  path.bUrl = strPath.size() > 5 && EqualNoCase(strPath.c_str(), URL_SCHEME, 5);
  std::size_t uStart = path.bUrl ? 5 : 0;
  for (std::size_t i = uStart; i <= strPath.size(); ++i) {
    if (i < strPath.size() && !IsListSeparator(path.bUrl, strPath[i])) continue;
    std::string strText = strPath.substr(uStart, i - uStart);
    path.vNames.push_back(path.bUrl ? PercentDecoded(strText) : strText);
    path.vSpans.push_back({uStart, i - uStart});
    uStart = i + 1;
  }
  // Separators at the end name no entry: they stay behind the last name.
  while (!path.vNames.empty() && path.vSpans.back().uLength == 0) {
    path.vNames.pop_back();
    path.vSpans.pop_back();
  }
  for (std::size_t i = 0; i < path.vNames.size(); ++i) {
    if (!MayNameAnEntry(path.vNames[i])) path.uFirstName = i + 1;
  }
  return path;
}

std::string WithNames(const std::string& strPath, const WrittenPath& path, std::size_t uFrom, std::size_t uCount,
                      const std::vector<std::string>& vNew) {
  char cSeparator = SeparatorFor(strPath, path, uFrom);
  // Name for name, the separators between them stay as written.
  bool bInPlace = vNew.size() == uCount;
  std::string strOut = strPath.substr(0, path.vSpans[uFrom].uStart);
  for (std::size_t i = 0; i < vNew.size(); ++i) {
    const TextSpan& span = path.vSpans[uFrom + (bInPlace ? i : 0)];
    if (i > 0 && bInPlace) {
      std::size_t uAfter = path.vSpans[uFrom + i - 1].End();
      strOut.append(strPath, uAfter, span.uStart - uAfter);
    } else if (i > 0) {
      strOut += cSeparator;
    }
    if (bInPlace && vNew[i] == path.vNames[uFrom + i]) {
      strOut.append(strPath, span.uStart, span.uLength);
    } else {
      strOut += path.bUrl ? PercentEncoded(vNew[i]) : vNew[i];
    }
  }
  strOut.append(strPath, path.vSpans[uFrom + uCount - 1].End(), std::string::npos);
  return strOut;
}

bool LooksLikeATune(const WrittenPath& path) {
  if (path.vNames.empty()) return false;
  const std::string& strLast = path.vNames.back();
  return EndsWithNoCase(strLast, ".dat") || EndsWithNoCase(strLast, ".sid");
}
