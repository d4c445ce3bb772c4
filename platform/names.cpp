// Names and paths as text, without a system call.

#include "platform/names.h"

#include <cstring>

// Judges names and builds paths from their text alone, folding only ASCII letters.
// NamesAReservedDevice cuts a name down to its base and hands that to IsReservedDeviceName, which
// compares through EqualNoCase.
bool IsDotName(const char* szName) { return std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0; }

bool IsReservedDeviceName(const char* szBaseName) {
  static const char* const RESERVED[] = {"CON", "PRN", "AUX", "NUL"};
  std::size_t uLength = std::strlen(szBaseName);
  if (uLength == 3) {
    for (const char* szReserved : RESERVED) {
      if (EqualNoCase(szBaseName, szReserved, 3)) return true;
    }
  }
  // The length is tested first, so index 3 is read only in a name of four bytes: "com7" goes on to
  // the prefix test, "COM0" and "COM10" do not.
  if (uLength != 4 || szBaseName[3] < '1' || szBaseName[3] > '9') return false;
  return EqualNoCase(szBaseName, "COM", 3) || EqualNoCase(szBaseName, "LPT", 3);
}

bool NamesAReservedDevice(const char* szName) {
  // "nul .txt" is cut to "nul " here and to "nul" by the loop below.
  std::string strBase(szName, std::strcspn(szName, ".:"));
  while (!strBase.empty() && strBase.back() == ' ') strBase.pop_back();
  return IsReservedDeviceName(strBase.c_str());
}

std::string JoinedPath(const std::string& strDir, const char* szName) {
  std::string strPath = strDir;
  if (strPath.empty() || !IsPlatformSeparator(strPath.back())) strPath += PLATFORM_SEPARATOR;
  return strPath + szName;
}

std::uint64_t HashNoCase(const char* szName, std::size_t uLength) {
  std::uint64_t uHash = 14695981039346656037ull;  // FNV-1a
  for (std::size_t i = 0; i < uLength; ++i) {
    uHash ^= static_cast<unsigned char>(AsciiUpper(szName[i]));
    uHash *= 1099511628211ull;
  }
  return uHash;
}

// Does not stop at a terminating zero: both texts must have uLength readable bytes.
bool EqualNoCase(const char* a, const char* b, std::size_t uLength) {
  for (std::size_t i = 0; i < uLength; ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string AsciiUpperCased(std::string strText) {
  for (char& c : strText) c = AsciiUpper(c);
  return strText;
}

std::string AsciiLowerCased(std::string strText) {
  for (char& c : strText) c = AsciiLower(c);
  return strText;
}
