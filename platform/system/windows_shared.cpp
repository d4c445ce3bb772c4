// What more than one room of the Windows adapters asks of the system.

#include "platform/system/windows_shared.h"  // first: the system's other headers need <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/file_system.h"

// UTF-8 to UTF-16; false for bytes that are no UTF-8.
bool ToWide(const std::string& strText, std::wstring& wstrOut) {
  wstrOut.clear();
  if (strText.empty()) return true;
  int iSize = static_cast<int>(strText.size());
  int iWide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, strText.data(), iSize, nullptr, 0);
  if (iWide <= 0) return false;
  wstrOut.resize(static_cast<std::size_t>(iWide));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, strText.data(), iSize, &wstrOut[0], iWide) == iWide;
}

// UTF-16 to UTF-8; false for a name with an unpaired surrogate.
bool ToUtf8(const wchar_t* wszText, std::string& strOut) {
  strOut.clear();
  int iLength = static_cast<int>(std::wcslen(wszText));
  if (iLength == 0) return true;
  int iBytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wszText, iLength, nullptr, 0, nullptr, nullptr);
  if (iBytes <= 0) return false;
  strOut.resize(static_cast<std::size_t>(iBytes));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wszText, iLength, &strOut[0], iBytes, nullptr, nullptr) ==
         iBytes;
}

// A name that cannot be carried as UTF-8, shown with each unit that cannot as \uXXXX.
std::string ShownName(const wchar_t* wszName) {
  std::string strShown;
  for (const wchar_t* p = wszName; *p; ++p) {
    wchar_t acPair[3] = {p[0], 0, 0};
    bool bPair = p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
    if (bPair) acPair[1] = *++p;
    std::string strPiece;
    if (ToUtf8(acPair, strPiece)) {
      strShown += strPiece;
    } else {
      char szUnit[8];
      std::snprintf(szUnit, sizeof szUnit, "\\u%04X", static_cast<unsigned>(p[0]));
      strShown += szUnit;
    }
  }
  return strShown;
}

namespace {

// The codes of Windows that no errno value stands for; the message is the
// system's own text.
class WindowsErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int iCode) const override {
    DWORD dwError = static_cast<DWORD>(iCode);
    wchar_t wszText[256] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, wszText,
                   sizeof wszText / sizeof wszText[0], nullptr);
    std::string strText;
    ToUtf8(wszText, strText);
    while (!strText.empty() && std::strchr("\r\n. ", strText.back())) strText.pop_back();
    return strText.empty() ? "Windows error " + std::to_string(dwError) : strText;
  }
};

const std::error_category& WindowsCategory() {
  static const WindowsErrorCategory category;
  return category;
}

}  // namespace

// The error of a call that failed: the errno value that stands for the cause,
// where one does, otherwise the code of Windows. A failure that gives no code
// stays a failure.
std::error_code ErrorOf(DWORD dwError) {
  switch (dwError) {
    case ERROR_SUCCESS: return ErrnoError(EIO);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ErrnoError(ENOENT);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrnoError(EEXIST);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return ErrnoError(EACCES);
    case ERROR_NOT_SAME_DEVICE: return ErrnoError(EXDEV);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrnoError(ENOSPC);
    case ERROR_DIRECTORY: return ErrnoError(ENOTDIR);
    default: return std::error_code(static_cast<int>(dwError), WindowsCategory());
  }
}

std::error_code LastError() { return ErrorOf(GetLastError()); }

// The absolute path in the form that Windows takes as it is; empty when the
// path cannot be made absolute.
std::wstring LiteralPath(const std::wstring& wstrPath) {
  const std::wstring wstrLiteral = L"\\\\?\\";
  if (wstrPath.compare(0, wstrLiteral.size(), wstrLiteral) == 0) return wstrPath;
  DWORD dwSize = GetFullPathNameW(wstrPath.c_str(), 0, nullptr, nullptr);
  if (dwSize == 0) return L"";
  std::wstring wstrFull(dwSize, L'\0');
  DWORD dwLength = GetFullPathNameW(wstrPath.c_str(), dwSize, &wstrFull[0], nullptr);
  if (dwLength == 0 || dwLength >= dwSize) return L"";
  wstrFull.resize(dwLength);
  // A root keeps its separator; any other directory loses a trailing one.
  if (wstrFull.size() > 3 && wstrFull.back() == L'\\') wstrFull.pop_back();
  if (wstrFull.compare(0, 2, L"\\\\") == 0) return wstrLiteral + L"UNC" + wstrFull.substr(1);
  return wstrLiteral + wstrFull;
}

DWORD AttributesOf(const std::wstring& wstrPath) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wstrPath.c_str(), GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

HANDLE HandleOf(int iFile) { return reinterpret_cast<HANDLE>(_get_osfhandle(iFile)); }

std::error_code DescriptorOf(HANDLE hFile, int iFlags, int& iFile) {
  iFile = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), iFlags);
  if (iFile >= 0) return {};
  CloseHandle(hFile);
  return ErrnoError(EMFILE);
}

// Every byte, however few each write takes; a write that stores nothing
// means no room.
std::error_code WriteEveryByte(HANDLE hFile, const std::string& strBytes) {
  std::size_t uDone = 0;
  while (uDone < strBytes.size()) {
    DWORD dwChunk = static_cast<DWORD>(std::min<std::size_t>(strBytes.size() - uDone, 1u << 20));
    DWORD dwWritten = 0;
    if (!WriteFile(hFile, strBytes.data() + uDone, dwChunk, &dwWritten, nullptr)) return LastError();
    if (dwWritten == 0) return ErrnoError(ENOSPC);
    uDone += dwWritten;
  }
  return {};
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool NameStillHoldsFile(const std::wstring& wstrPath, const BY_HANDLE_FILE_INFORMATION& file) {
  BY_HANDLE_FILE_INFORMATION now;
  HANDLE hNow =
      CreateFileW(wstrPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hNow == INVALID_HANDLE_VALUE) return false;
  bool bSame = GetFileInformationByHandle(hNow, &now) && SameFile(now, file);
  CloseHandle(hNow);
  return bSame;
}

void DeleteOnClose(HANDLE hFile) {
  FILE_DISPOSITION_INFO dispose = {TRUE};
  SetFileInformationByHandle(hFile, FileDispositionInfo, &dispose, sizeof dispose);
}
