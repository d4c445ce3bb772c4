#include "services/path_utils.h"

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
// upper-cased name equals the component; false when none does, or when the
// directory could not be read (szWhy says why).
bool AppendMatchingEntry(std::string& szResolved, const std::string& szComponent, char cSep, std::string& szWhy) {
  std::string szEntry;
  if (!FindEntryNoCase(szResolved.c_str(), szComponent.c_str(), szEntry, szWhy)) return false;
  szResolved += cSep;
  szResolved += szEntry;
  return true;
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

bool IsDir(const char* szPath) { return GetEntryKind(szPath) == ENTRY_DIRECTORY; }

char* FindPath(char* szPath, slash_type eSlash, std::string* pszWhy) {
  std::string szWhy;
  if (pszWhy) pszWhy->clear();
  const char cSep = static_cast<char>(eSlash);
  std::size_t uLen = std::strlen(szPath);
  if (uLen > 0 && szPath[uLen - 1] == cSep) szPath[--uLen] = '\0';
  int iCount = UpperCaseAndCountSeparators(szPath, cSep);
  if (iCount == 0) {
    return IsDotName(szPath) ? szPath : nullptr;
  }
  bool bParent = uLen > 1 && szPath[1] == '.';
  std::string szResolved = bParent ? ".." : ".";
  std::size_t uPos = bParent ? 3 : 2;
  for (int i = 0; i < iCount; ++i) {
    std::string szComponent;
    while (uPos < uLen && szPath[uPos] != cSep) szComponent += szPath[uPos++];
    ++uPos;  // past the separator
    if (!AppendMatchingEntry(szResolved, szComponent, cSep, szWhy)) {
      if (pszWhy) *pszWhy = szWhy;
      return nullptr;
    }
  }
  // Each component was replaced by a name of its own length.
  if (szResolved.size() == uLen) std::memcpy(szPath, szResolved.c_str(), uLen + 1);
  return szPath;
}
