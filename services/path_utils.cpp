#include "services/path_utils.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

const slash_type RUN_SLASH = static_cast<slash_type>(PLATFORM_SEPARATOR);

namespace {

// Upper-cases the path in place and returns how many separators it holds.
int UpperCaseAndCountSeparators(char* szPath, char cSep) {
  int iCount = 0;
  for (char* p = szPath; *p; ++p) {
    *p = AsciiUpper(*p);
    if (*p == cSep) ++iCount;
  }
  return iCount;
}

// Appends the separator and the first entry of the directory whose
// upper-cased name equals the component; NothingThere() when none does, the
// cause when the directory could not be read.
std::error_code AppendMatchingEntry(std::string& strResolved, const std::string& strComponent, char cSep) {
  std::string strEntry;
  if (std::error_code error = FindEntryNoCase(strResolved.c_str(), strComponent.c_str(), strEntry)) return error;
  strResolved += cSep;
  strResolved += strEntry;
  return {};
}

}  // namespace

char* SlashMaster(char* szPath, slash_type eSlash) {
  char cFrom = eSlash == BACKSLASH ? '/' : '\\';
  char cTo = eSlash == BACKSLASH ? '\\' : '/';
  for (char* p = szPath; *p; ++p) {
    if (*p == cFrom) *p = cTo;
  }
  return szPath;
}

bool IsDir(const char* szPath) {
  EntryKind eKind;
  return !GetEntryKind(szPath, eKind) && eKind == ENTRY_DIRECTORY;
}

char* FindPath(char* szPath, slash_type eSlash, std::error_code* pError) {
  if (pError) pError->clear();
  const char cSep = static_cast<char>(eSlash);
  std::size_t uLen = std::strlen(szPath);
  if (uLen > 0 && szPath[uLen - 1] == cSep) szPath[--uLen] = '\0';
  int iCount = UpperCaseAndCountSeparators(szPath, cSep);
  if (iCount == 0) {
    return IsDotName(szPath) ? szPath : nullptr;
  }
  bool bParent = uLen > 1 && szPath[1] == '.';
  std::string strResolved = bParent ? ".." : ".";
  std::size_t uPos = bParent ? 3 : 2;
  for (int i = 0; i < iCount; ++i) {
    std::string strComponent;
    while (uPos < uLen && szPath[uPos] != cSep) strComponent += szPath[uPos++];
    ++uPos;
    if (std::error_code error = AppendMatchingEntry(strResolved, strComponent, cSep)) {
      if (pError && !IsNothingThere(error)) *pError = error;
      return nullptr;
    }
  }
  // Each component was replaced by a name of its own length.
  if (strResolved.size() == uLen) std::memcpy(szPath, strResolved.c_str(), uLen + 1);
  return szPath;
}

char* FindBuiltInPath(const char* szBuiltIn, char* szPath, std::error_code* pError) {
  if (pError) pError->clear();
  int iWritten = std::snprintf(szPath, BUFF_LEN, "%s", szBuiltIn);
  if (iWritten < 0 || iWritten >= BUFF_LEN) {
    szPath[0] = '\0';  // a cut path would name some other entry
    return nullptr;
  }
  SlashMaster(szPath, RUN_SLASH);
  return FindPath(szPath, RUN_SLASH, pError);
}

std::string EscapedForLine(const char* szText, EscapeForm eForm) {
  std::string strOut;
  for (const char* p = szText; *p; ++p) {
    char c = *p;
    if (eForm != ESCAPE_TEXT && IsPlatformSeparator(c)) {
      strOut += eForm == ESCAPE_SLASHED_PATH ? '/' : c;
    } else if (c == '\t') {
      strOut += "\\t";
    } else if (c == '\n') {
      strOut += "\\n";
    } else if (c == '\r') {
      strOut += "\\r";
    } else if (c == '\\') {
      strOut += "\\\\";
    } else {
      strOut += c;
    }
  }
  return strOut;
}
