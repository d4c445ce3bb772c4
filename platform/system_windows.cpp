// The disk of Windows as the layer's file system, and the process and its
// console there: the files the user names outside the collection, and the
// console events that interrupt a run. The converter's paths are UTF-8;
// this side speaks UTF-16 to the system through its wide functions only,
// converting at the edge and refusing any name that does not survive the
// round trip, so that no look-alike of a name ever reaches the system. It
// hands the system absolute paths of the form \\?\C:\..., which Windows
// takes as they are: a name ending in a dot or a space stays that name, and
// a file named like a device is a file. Links and junctions are reparse
// points: never listed as directories, never passed through. Only the hidden
// attribute hides an entry.

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/file_system.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace {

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

// What an entry's path is wanted for: a name that Windows takes for a device
// is never made, written or moved onto, though an existing file of such a
// name is read and moved away like any other.
enum PathUse { TO_READ, TO_WRITE };

// The wide path of an entry; false when the name is no UTF-8, or names a
// device where something would be written.
bool EntryPath(const DirHandle& dir, const char* szName, std::wstring& wstrPath, PathUse eUse = TO_READ) {
  if (eUse == TO_WRITE && NamesAReservedDevice(szName)) return false;
  return ToWide(JoinedPath(dir.strDisk, szName), wstrPath);
}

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

// The directory above one given by its literal path; a root stays itself.
std::string ParentOfLiteral(const std::string& strDisk) {
  std::size_t uLast = strDisk.find_last_of('\\');
  if (uLast == std::string::npos || uLast + 1 == strDisk.size()) return strDisk;
  std::string strParent = strDisk.substr(0, uLast);
  if (strParent.back() == ':') strParent += '\\';  // a drive's root keeps its separator
  return strParent;
}

// Characters that no Windows name may hold, though a listing can report them
// (from a Linux file system below Wine, for instance).
bool HoldsCharacterWindowsRefuses(const wchar_t* wszName) {
  for (const wchar_t* p = wszName; *p; ++p) {
    if (*p < 0x20 || std::wcschr(L"<>:\"|?*", *p)) return true;
  }
  return false;
}

NodeKind KindFromAttributes(DWORD dwAttributes) {
  if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return NODE_LINK;
  if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return NODE_DIR;
  if (dwAttributes & FILE_ATTRIBUTE_DEVICE) return NODE_OTHER;
  return NODE_FILE;
}

DWORD AttributesOf(const std::wstring& wstrPath) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wstrPath.c_str(), GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

HANDLE HandleOf(int iFile) { return reinterpret_cast<HANDLE>(_get_osfhandle(iFile)); }

std::error_code IdOfHandle(HANDLE hFile, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(hFile, &info)) return LastError();
  id.uVolume = info.dwVolumeSerialNumber;
  id.uFile = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {};
}

std::error_code DescriptorOf(HANDLE hFile, int iFlags, int& iFile) {
  iFile = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), iFlags);
  if (iFile >= 0) return {};
  CloseHandle(hFile);
  return ErrnoError(EMFILE);
}

// Clears the read-only attribute for an operation that it would refuse; the
// attributes before, or INVALID_FILE_ATTRIBUTES when there was nothing to clear.
DWORD ClearReadOnly(const std::wstring& wstrPath) {
  DWORD dwAttributes = AttributesOf(wstrPath);
  if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_READONLY)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD dwWritable = dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(wstrPath.c_str(), dwWritable ? dwWritable : FILE_ATTRIBUTE_NORMAL);
  return dwAttributes;
}

void RestoreAttributes(const std::wstring& wstrPath, DWORD dwAttributes) {
  if (dwAttributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wstrPath.c_str(), dwAttributes);
}

// Text lines end with CR LF here.
std::string WithSystemLineEnds(const std::string& strText) {
  std::string strOut;
  strOut.reserve(strText.size() + strText.size() / 16);
  for (char c : strText) {
    if (c == '\n') strOut += '\r';
    strOut += c;
  }
  return strOut;
}

// ---- Files of the run's own ----

// Others may read and write them meanwhile, as they may a log opened the usual way.
constexpr DWORD OWN_FILE_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The log stays in sight: an old one marked hidden or system loses those marks.
void ShowOwnFile(HANDLE hFile, DWORD dwAttributes) {
  DWORD dwHiding = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (!(dwAttributes & dwHiding)) return;
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  DWORD dwOthers = dwAttributes & ~dwHiding;
  basic.FileAttributes = dwOthers ? dwOthers : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(hFile, FileBasicInfo, &basic, sizeof basic);
}

// An existing file opened without creating or emptying anything, the name
// itself and not what a link points to; ENOENT when there is none.
std::error_code OpenExistingOwnFile(const std::wstring& wstrPath, DWORD dwAccess, HANDLE& hFile,
                                    BY_HANDLE_FILE_INFORMATION& info) {
  hFile = CreateFileW(wstrPath.c_str(), dwAccess, OWN_FILE_SHARING, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return LastError();
  std::error_code error;
  if (!GetFileInformationByHandle(hFile, &info)) {
    error = LastError();
  } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
             GetFileType(hFile) != FILE_TYPE_DISK) {
    error = NotARegularFile();
  }
  if (error) CloseHandle(hFile);
  return error;
}

// A file of the run's own, empty: emptied when it has one name, otherwise
// the name gets a new file, so that no file is emptied under its other names.
std::error_code OpenOwnHandle(const std::wstring& wstrPath, DWORD dwAccess, HANDLE& hFile) {
  std::error_code error = ErrnoError(ENOENT);
  for (int iTry = 0; iTry < 3; ++iTry) {
    BY_HANDLE_FILE_INFORMATION info;
    error = OpenExistingOwnFile(wstrPath, dwAccess, hFile, info);
    if (!error && info.nNumberOfLinks <= 1) {
      ShowOwnFile(hFile, info.dwFileAttributes);
      if (SetEndOfFile(hFile)) return {};  // opened at its start: emptied
      error = LastError();
      CloseHandle(hFile);
      return error;
    }
    if (!error) {
      CloseHandle(hFile);
      DWORD dwBefore = ClearReadOnly(wstrPath);
      if (!DeleteFileW(wstrPath.c_str())) {
        error = LastError();
        RestoreAttributes(wstrPath, dwBefore);
        return error;
      }
      error = ErrnoError(ENOENT);
    }
    if (error != std::errc::no_such_file_or_directory) return error;
    hFile =
        CreateFileW(wstrPath.c_str(), dwAccess, OWN_FILE_SHARING, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile != INVALID_HANDLE_VALUE) return {};
    error = LastError();
    if (error != std::errc::file_exists) return error;
  }
  return error;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the name still holds the very file described.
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

// Whether the name still holds the file written through the handle.
bool NameStillHolds(const std::wstring& wstrPath, HANDLE hWritten) {
  BY_HANDLE_FILE_INFORMATION written;
  return GetFileInformationByHandle(hWritten, &written) && NameStillHoldsFile(wstrPath, written);
}

std::error_code WriteHandle(HANDLE hFile, const std::string& strBytes) {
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

// The temporary file written whole and flushed; a file that another process
// put in its place meanwhile is never taken for it.
std::error_code WriteWhole(const std::wstring& wstrPath, const std::string& strBytes) {
  HANDLE hFile;
  std::error_code error = OpenOwnHandle(wstrPath, GENERIC_WRITE | DELETE, hFile);
  if (error) return error;
  error = WriteHandle(hFile, strBytes);
  if (!error && !FlushFileBuffers(hFile)) error = LastError();
  bool bHolds = NameStillHolds(wstrPath, hFile);
  if (!error && !bHolds) error = NotARegularFile();
  if (error && bHolds) {
    FILE_DISPOSITION_INFO dispose = {TRUE};  // gone with its handle: no part of it stays
    SetFileInformationByHandle(hFile, FileDispositionInfo, &dispose, sizeof dispose);
  }
  if (!CloseHandle(hFile) && !error) error = LastError();
  return error;
}

// Reads a whole directory with the wide find functions.
std::error_code ListDirectory(const std::wstring& wstrPattern, ListSink& sink) {
  WIN32_FIND_DATAW data;
  HANDLE hFind = FindFirstFileExW(wstrPattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
  if (hFind == INVALID_HANDLE_VALUE) {
    // A drive root may hold no entry at all, not even "." and "..".
    return GetLastError() == ERROR_FILE_NOT_FOUND ? std::error_code() : LastError();
  }
  std::string strName;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
    if (!ToUtf8(data.cFileName, strName)) {
      sink.Unreadable(ShownName(data.cFileName));
    } else if (HoldsCharacterWindowsRefuses(data.cFileName)) {
      sink.Unreadable(strName);
    } else if (!IsDotName(strName.c_str())) {
      sink.Entry(strName.c_str(), KindFromAttributes(data.dwFileAttributes));
    }
  } while (FindNextFileW(hFind, &data));
  DWORD dwEnd = GetLastError();
  FindClose(hFind);
  return dwEnd == ERROR_NO_MORE_FILES ? std::error_code() : ErrorOf(dwEnd);
}

class WindowsDisk : public FileSystem {
 public:
  bool ChangesTheDisk() const override { return true; }
  bool FoldsCase(const DirHandle&, const char*) override { return true; }

  std::error_code OpenStart(const std::string& strStart, DirHandle& dir) override {
    std::wstring wstrPath;
    if (!ToWide(strStart, wstrPath)) return ErrnoError(ENOENT);
    wstrPath = LiteralPath(wstrPath);
    if (wstrPath.empty() || !ToUtf8(wstrPath.c_str(), dir.strDisk)) return ErrnoError(ENOENT);
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ErrnoError(ENOTDIR);
    dir.strPath = strStart;
    return {};
  }

  std::error_code OpenDir(const DirHandle& parent, const char* szName, DirHandle& dir) override {
    if (IsDotName(szName)) return OpenDotDir(parent, szName, dir);
    std::wstring wstrPath;
    if (!EntryPath(parent, szName, wstrPath)) return ErrnoError(ENOENT);
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if (KindFromAttributes(dwAttributes) != NODE_DIR) return ErrnoError(ENOTDIR);
    dir.strPath = JoinedPath(parent.strPath, szName);
    dir.strDisk = JoinedPath(parent.strDisk, szName);
    return {};
  }

  // A literal path takes "." and ".." as names: they are worked out here.
  std::error_code OpenDotDir(const DirHandle& parent, const char* szName, DirHandle& dir) {
    dir.strPath = JoinedPath(parent.strPath, szName);
    dir.strDisk = std::strcmp(szName, "..") == 0 ? ParentOfLiteral(parent.strDisk) : parent.strDisk;
    return {};
  }

  std::error_code Reopen(const DirHandle& dir, DirHandle& again) override {
    again = dir;
    return {};
  }

  void CloseDir(DirHandle&) override {}

  // A directory's read-only attribute does not keep its entries from changing.
  bool MayChange(const DirHandle&) override { return true; }

  std::error_code List(const DirHandle& dir, ListSink& sink) override {
    std::wstring wstrPattern;
    if (!ToWide(JoinedPath(dir.strDisk, "*"), wstrPattern)) return ErrnoError(ENOENT);
    return ListDirectory(wstrPattern, sink);
  }

  NodeKind KindOf(const DirHandle& dir, const char* szName) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return NODE_MISSING;
    DWORD dwAttributes = AttributesOf(wstrPath);
    return dwAttributes == INVALID_FILE_ATTRIBUTES ? NODE_MISSING : KindFromAttributes(dwAttributes);
  }

  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return ErrnoError(ENOENT);
    iFile = _wopen(wstrPath.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (iFile < 0) return ErrnoError(errno);
    // Whatever is not a file on a disk (a device, a pipe) is not read.
    if (GetFileType(HandleOf(iFile)) != FILE_TYPE_DISK) {
      _close(iFile);
      return ErrnoError(ENOENT);
    }
    return {};
  }

  std::error_code CreateExclusive(const DirHandle& dir, const char* szName, bool bHidden, int& iFile) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath, TO_WRITE)) return ErrnoError(ENOENT);
    DWORD dwAttributes = bHidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    // CREATE_NEW is refused when the name exists, in any letter case here.
    HANDLE hFile = CreateFileW(wstrPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               dwAttributes, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return LastError();
    return DescriptorOf(hFile, _O_WRONLY | _O_BINARY, iFile);
  }

  std::error_code Rename(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo) override {
    return Move(from, szFrom, to, szTo, MOVEFILE_REPLACE_EXISTING);
  }

  // Without MOVEFILE_REPLACE_EXISTING nothing is ever replaced.
  std::error_code RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                  const char* szTo) override {
    return Move(from, szFrom, to, szTo, 0);
  }

  std::error_code Remove(const DirHandle& dir, const char* szName) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return ErrnoError(ENOENT);
    DWORD dwBefore = ClearReadOnly(wstrPath);
    if (DeleteFileW(wstrPath.c_str())) return {};
    std::error_code error = LastError();
    RestoreAttributes(wstrPath, dwBefore);  // left as it was
    return error;
  }

  // The read-only attribute stands for the permission bits here.
  std::error_code GetMode(const DirHandle& dir, const char* szName, int& iMode) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return ErrnoError(ENOENT);
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return LastError();
    iMode = (dwAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    return {};
  }

  std::error_code SetMode(const DirHandle& dir, const char* szName, int iMode) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return ErrnoError(ENOENT);
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return LastError();
    dwAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!(iMode & 0200)) dwAttributes |= FILE_ATTRIBUTE_READONLY;
    if (!SetFileAttributesW(wstrPath.c_str(), dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL)) return LastError();
    return {};
  }

  std::error_code ReplaceWithText(const DirHandle& tempDir, const char* szTemp, const DirHandle& dir,
                                  const char* szName, const std::string& strText) override {
    std::wstring wstrTemp, wstrPath;
    if (!EntryPath(tempDir, szTemp, wstrTemp, TO_WRITE) || !EntryPath(dir, szName, wstrPath, TO_WRITE))
      return ErrnoError(ENOENT);
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return LastError();
    std::error_code error = WriteWhole(wstrTemp, WithSystemLineEnds(strText));
    if (error) return error;
    // A read-only document refuses to be replaced; it gets its attribute back after.
    DWORD dwBefore = ClearReadOnly(wstrPath);
    if (!MoveFileExW(wstrTemp.c_str(), wstrPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = LastError();
      RestoreAttributes(wstrPath, dwBefore);
      DeleteFileW(wstrTemp.c_str());  // the file just written, as its name still held it
      return error;
    }
    SetFileAttributesW(wstrPath.c_str(), dwAttributes);
    return {};
  }

  std::error_code OpenOwnFile(const DirHandle& dir, const char* szName, int, int& iFile) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath, TO_WRITE)) return ErrnoError(ENOENT);
    HANDLE hFile;
    std::error_code error = OpenOwnHandle(wstrPath, GENERIC_WRITE, hFile);
    return error ? error : DescriptorOf(hFile, _O_WRONLY | _O_BINARY, iFile);
  }

  std::error_code SyncEntry(const DirHandle& dir, const char* szName) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return ErrnoError(ENOENT);
    // Flushing needs write access to the file.
    HANDLE hFile = CreateFileW(wstrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return LastError();
    std::error_code error = FlushFileBuffers(hFile) ? std::error_code() : LastError();
    CloseHandle(hFile);
    return error;
  }

  std::error_code IdOfEntry(const DirHandle& dir, const char* szName, FileId& id) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return ErrnoError(ENOENT);
    // The name itself, not what a link points to; nobody is kept from anything meanwhile.
    HANDLE hEntry =
        CreateFileW(wstrPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hEntry == INVALID_HANDLE_VALUE) return LastError();
    std::error_code error = IdOfHandle(hEntry, id);
    CloseHandle(hEntry);
    return error;
  }

  std::error_code Read(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uRead) override {
    int iRead = _read(iFile, pBuffer, Chunk(uCount));
    uRead = iRead < 0 ? 0 : static_cast<std::size_t>(iRead);
    return iRead < 0 ? ErrnoError(errno) : std::error_code();
  }

  std::error_code Write(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uWritten) override {
    int iWritten = _write(iFile, pBuffer, Chunk(uCount));
    uWritten = iWritten < 0 ? 0 : static_cast<std::size_t>(iWritten);
    return iWritten < 0 ? ErrnoError(errno) : std::error_code();
  }

  std::error_code Skip(int iFile, long lCount) override {
    return _lseek(iFile, lCount, SEEK_CUR) < 0 ? ErrnoError(errno) : std::error_code();
  }

  std::error_code Close(int iFile) override { return _close(iFile) != 0 ? ErrnoError(errno) : std::error_code(); }

  std::error_code Sync(int iFile) override {
    return FlushFileBuffers(HandleOf(iFile)) ? std::error_code() : LastError();
  }

  // The read-only attribute stands for the permission bits here.
  std::error_code CopyAttributes(int iSource, int iTarget) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(HandleOf(iSource), &info)) return LastError();
    FILE_BASIC_INFO basic = {};  // times of 0 and attributes of 0 stay as they are
    basic.LastWriteTime.LowPart = info.ftLastWriteTime.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      basic.FileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    }
    if (!SetFileInformationByHandle(HandleOf(iTarget), FileBasicInfo, &basic, sizeof basic)) return LastError();
    return {};
  }

  std::error_code IdOfOpen(int iFile, FileId& id) override { return IdOfHandle(HandleOf(iFile), id); }

 private:
  // Without MOVEFILE_COPY_ALLOWED another volume is refused, not copied to.
  std::error_code Move(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo,
                       DWORD dwFlags) {
    std::wstring wstrFrom, wstrTo;
    if (!EntryPath(from, szFrom, wstrFrom) || !EntryPath(to, szTo, wstrTo, TO_WRITE)) return ErrnoError(ENOENT);
    if (!MoveFileExW(wstrFrom.c_str(), wstrTo.c_str(), dwFlags)) return LastError();
    return {};
  }

  // The CRT reads and writes at most INT_MAX bytes at once.
  static unsigned int Chunk(std::size_t uCount) {
    return uCount > INT_MAX ? INT_MAX : static_cast<unsigned int>(uCount);
  }
};

UINT g_uConsoleOutputPage = 0;

void RestoreConsole() { SetConsoleOutputCP(g_uConsoleOutputPage); }

}  // namespace

FileSystem& DiskFileSystem() {
  // Never destroyed: a file of the run's own still open when the process
  // ends is closed through it.
  static WindowsDisk* const pDisk = new WindowsDisk;
  return *pDisk;
}

// A console event is handled in a thread of the system's own, whatever the others do.
void KeepInterruptionsFromThisThread() {}

std::size_t SystemRootLength(const char* szPath) {
  bool bLetter = (szPath[0] >= 'A' && szPath[0] <= 'Z') || (szPath[0] >= 'a' && szPath[0] <= 'z');
  if (bLetter && szPath[1] == ':' && IsPlatformSeparator(szPath[2])) return 3;
  return IsPlatformSeparator(szPath[0]) ? 1 : 0;
}

void PrepareConsole() {
  if (g_uConsoleOutputPage != 0) return;
  g_uConsoleOutputPage = GetConsoleOutputCP();
  if (g_uConsoleOutputPage != 0 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsole);
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> vArguments;
  int iCount = 0;
  wchar_t** ppArguments = CommandLineToArgvW(GetCommandLineW(), &iCount);
  if (!ppArguments) return vArguments;
  for (int i = 1; i < iCount; ++i) {
    std::string strArgument;
    // An argument that is no valid UTF-16 keeps a form the layer refuses.
    if (!ToUtf8(ppArguments[i], strArgument)) strArgument = ShownName(ppArguments[i]);
    vArguments.push_back(strArgument);
  }
  LocalFree(ppArguments);
  return vArguments;
}

// ---- A file the user names -------------------------------------------------

namespace {

bool WhyFailed(std::string& strWhy, const std::error_code& error) {
  strWhy = error.message();
  return false;
}

// The final path of a directory (links resolved), without a separator at its end; false when none.
bool FinalDirectoryPath(const std::wstring& wstrPath, std::wstring& wstrFinal, std::error_code& error) {
  HANDLE hDir =
      CreateFileW(wstrPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hDir == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool bDir = GetFileInformationByHandle(hDir, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  std::vector<wchar_t> acFinal(32768);
  DWORD dwLength = bDir ? GetFinalPathNameByHandleW(hDir, acFinal.data(), static_cast<DWORD>(acFinal.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                        : 0;
  error = bDir ? LastError() : ErrnoError(ENOTDIR);
  CloseHandle(hDir);
  if (dwLength == 0 || dwLength >= acFinal.size()) return false;
  wstrFinal.assign(acFinal.data(), dwLength);
  while (!wstrFinal.empty() && wstrFinal.back() == L'\\') wstrFinal.pop_back();
  return true;
}

std::wstring UserFilePath(const UserFile& file) {
  std::wstring wstrDir, wstrName;
  ToWide(file.strDir, wstrDir);
  ToWide(file.strName, wstrName);
  return wstrDir + L"\\" + wstrName;
}

bool EqualNoCase(const wchar_t* pA, const wchar_t* pB, std::size_t uLength) {
  return CompareStringOrdinal(pA, static_cast<int>(uLength), pB, static_cast<int>(uLength), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool OpenUserDirectory(const char* szPath, UserFile& file, std::string& strWhy) {
  file.strPath = szPath;
  std::wstring wstrTyped;
  if (!ToWide(szPath, wstrTyped)) return WhyFailed(strWhy, ErrnoError(ENOENT));
  std::vector<wchar_t> acFull(32768);
  DWORD dwLength = GetFullPathNameW(wstrTyped.c_str(), static_cast<DWORD>(acFull.size()), acFull.data(), nullptr);
  if (dwLength == 0 || dwLength >= acFull.size()) return WhyFailed(strWhy, ErrnoError(ENOENT));
  std::wstring wstrFull(acFull.data(), dwLength);
  std::size_t uLast = wstrFull.find_last_of(L"\\/");
  if (uLast == std::wstring::npos) return WhyFailed(strWhy, ErrnoError(ENOENT));
  if (!ToUtf8(wstrFull.substr(uLast + 1).c_str(), file.strName)) return WhyFailed(strWhy, ErrnoError(ENOENT));
  // A name that Windows takes for a device, or for a stream of a file, is no file of its own.
  const char* szName = file.strName.c_str();
  if (file.strName.empty() || IsDotName(szName) || std::strchr(szName, ':') || NamesAReservedDevice(szName)) {
    return WhyFailed(strWhy, ErrnoError(EINVAL));
  }
  std::wstring wstrDir = LiteralPath(wstrFull.substr(0, uLast + 1));
  std::wstring wstrFinal;
  std::error_code error = ErrnoError(ENOENT);
  if (wstrDir.empty() || !FinalDirectoryPath(wstrDir, wstrFinal, error)) return WhyFailed(strWhy, error);
  if (!ToUtf8(wstrFinal.c_str(), file.strDir)) return WhyFailed(strWhy, ErrnoError(ENOENT));
  return true;
}

bool UserDirectoryIsInCurrentTree(const UserFile& file, bool& bInside, std::string& strWhy) {
  std::wstring wstrHere, wstrDir;
  std::error_code error = ErrnoError(ENOENT);
  if (!FinalDirectoryPath(LiteralPath(L"."), wstrHere, error)) return WhyFailed(strWhy, error);
  if (!ToWide(file.strDir, wstrDir)) return WhyFailed(strWhy, ErrnoError(ENOENT));
  // Below it: its path and a separator begin the directory's, in any letter case.
  std::size_t uHere = wstrHere.size();
  bool bPrefix = wstrDir.size() >= uHere && EqualNoCase(wstrDir.c_str(), wstrHere.c_str(), uHere);
  bInside = bPrefix && (wstrDir.size() == uHere || wstrDir[uHere] == L'\\');
  return true;
}

UserFileResult OpenUserFile(UserFile& file, bool bCreate, std::string& strWhy) {
  std::wstring wstrPath = UserFilePath(file);
  // Appending only: whatever the file holds stays as it is.
  HANDLE hFile =
      CreateFileW(wstrPath.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                  bCreate ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    DWORD dwError = GetLastError();
    bool bMissing = dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
    if (bMissing && !bCreate) return USER_FILE_MISSING;
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return USER_FILE_NOT_PLAIN;
    }
    strWhy = ErrorOf(dwError).message();
    return USER_FILE_FAILED;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool bPlain = GetFileInformationByHandle(hFile, &info) && GetFileType(hFile) == FILE_TYPE_DISK &&
                !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                info.nNumberOfLinks == 1;
  if (!bPlain) {
    CloseHandle(hFile);
    return USER_FILE_NOT_PLAIN;
  }
  std::error_code error = DescriptorOf(hFile, _O_RDWR | _O_BINARY, file.iFile);
  if (error) {
    strWhy = error.message();
    return USER_FILE_FAILED;
  }
  return USER_FILE_OPEN;
}

long long UserFileSize(const UserFile& file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(HandleOf(file.iFile), &size) ? static_cast<long long>(size.QuadPart) : -1;
}

long ReadUserFileAt(const UserFile& file, long long llOffset, void* pBuffer, std::size_t uCount) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(llOffset & 0xFFFFFFFFLL);
  at.OffsetHigh = static_cast<DWORD>(llOffset >> 32);
  DWORD dwChunk = static_cast<DWORD>(std::min<std::size_t>(uCount, 1u << 20));
  DWORD dwRead = 0;
  if (!::ReadFile(HandleOf(file.iFile), pBuffer, dwChunk, &dwRead, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<long>(dwRead);
}

bool AppendToUserFile(const UserFile& file, const std::string& strBytes, std::string& strWhy) {
  // One write; only a short one is followed by another, which ends the line or tells why it could not.
  std::error_code error = WriteHandle(HandleOf(file.iFile), strBytes);
  return !error || WhyFailed(strWhy, error);
}

bool SyncUserFile(const UserFile& file, std::string& strWhy) {
  return FlushFileBuffers(HandleOf(file.iFile)) || WhyFailed(strWhy, LastError());
}

bool CloseUserFile(UserFile& file) {
  bool bClosed = file.iFile < 0 || _close(file.iFile) == 0;
  file.iFile = -1;
  return bClosed;
}

bool ReadUserFile(const char* szPath, std::string& strBytes, std::string& strWhy) {
  strBytes.clear();
  std::wstring wstrPath;
  if (!ToWide(szPath, wstrPath)) return WhyFailed(strWhy, ErrnoError(ENOENT));
  HANDLE hFile = CreateFileW(wstrPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return WhyFailed(strWhy, LastError());
  BY_HANDLE_FILE_INFORMATION info;
  std::error_code error;
  if (GetFileType(hFile) != FILE_TYPE_DISK || !GetFileInformationByHandle(hFile, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = NotARegularFile();
  }
  char acBlock[65536];
  DWORD dwRead = 0;
  while (!error) {
    if (!::ReadFile(hFile, acBlock, sizeof acBlock, &dwRead, nullptr)) {
      error = LastError();
    } else if (dwRead == 0) {
      break;
    } else {
      strBytes.append(acBlock, dwRead);
    }
  }
  CloseHandle(hFile);
  return !error || WhyFailed(strWhy, error);
}

bool ReadWholeUserFile(const UserFile& file, std::string& strBytes, std::string& strWhy) {
  strBytes.clear();
  char acBlock[65536];
  for (;;) {
    long n = ReadUserFileAt(file, static_cast<long long>(strBytes.size()), acBlock, sizeof acBlock);
    if (n < 0) return WhyFailed(strWhy, LastError());
    if (n == 0) return true;
    strBytes.append(acBlock, static_cast<std::size_t>(n));
  }
}

bool UserFileBesideExists(const UserFile& file, const std::string& strSuffix) {
  std::wstring wstrSuffix;
  if (!ToWide(strSuffix, wstrSuffix)) return true;  // no such name can be made either
  if (AttributesOf(UserFilePath(file) + wstrSuffix) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD dwError = GetLastError();
  // Whatever else keeps the name from being looked at may hide an entry of it.
  return dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND;
}

namespace {

const char* const USER_FILE_CHANGED = "it was changed by someone else meanwhile";
// The temporary file beside the user's file, and another name when one is taken.
const wchar_t* const USER_TEMP_SUFFIX = L".yrma_2-new";
constexpr int USER_TEMP_TRIES = 10;

LARGE_INTEGER TimeOf(const FILETIME& time) {
  LARGE_INTEGER large;
  large.LowPart = time.dwLowDateTime;
  large.HighPart = static_cast<LONG>(time.dwHighDateTime);
  return large;
}

// The attributes of like that a new file takes (it is written, so never
// read-only), and with bTimes its times too.
FILE_BASIC_INFO BasicInfoLike(const BY_HANDLE_FILE_INFORMATION& like, bool bTimes) {
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  DWORD dwKept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  basic.FileAttributes = (like.dwFileAttributes & dwKept) ? (like.dwFileAttributes & dwKept) : FILE_ATTRIBUTE_NORMAL;
  if (bTimes) {
    basic.CreationTime = TimeOf(like.ftCreationTime);
    basic.LastAccessTime = TimeOf(like.ftLastAccessTime);
    basic.LastWriteTime = TimeOf(like.ftLastWriteTime);
  }
  return basic;
}

// A new file, created exclusively and written whole with the attributes of
// like (with bTimes its times too), flushed to the disk. made receives what
// it is; on a failure nothing of it is left.
std::error_code WriteNewUserFile(const std::wstring& wstrPath, const std::string& strBytes,
                                 const BY_HANDLE_FILE_INFORMATION& like, bool bTimes,
                                 BY_HANDLE_FILE_INFORMATION& made) {
  HANDLE hFile = CreateFileW(wstrPath.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return LastError();
  std::error_code error = WriteHandle(hFile, strBytes);
  FILE_BASIC_INFO basic = BasicInfoLike(like, bTimes);
  if (!error && !SetFileInformationByHandle(hFile, FileBasicInfo, &basic, sizeof basic)) error = LastError();
  if (!error && !FlushFileBuffers(hFile)) error = LastError();
  if (!error && !GetFileInformationByHandle(hFile, &made)) error = LastError();
  if (error) {
    FILE_DISPOSITION_INFO dispose = {TRUE};  // gone with its handle: no part of it stays
    SetFileInformationByHandle(hFile, FileDispositionInfo, &dispose, sizeof dispose);
  }
  if (!CloseHandle(hFile) && !error) error = LastError();
  return error;
}

// Removes the name when it still holds the file this run made there.
void RemoveUserFileMade(const std::wstring& wstrPath, const BY_HANDLE_FILE_INFORMATION& made) {
  HANDLE hFile = CreateFileW(wstrPath.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION now;
  if (GetFileInformationByHandle(hFile, &now) && SameFile(now, made)) {
    FILE_DISPOSITION_INFO dispose = {TRUE};
    SetFileInformationByHandle(hFile, FileDispositionInfo, &dispose, sizeof dispose);
  }
  CloseHandle(hFile);
}

// The new text in a temporary file of its own beside the file; wstrTemp receives its path.
std::error_code WriteUserTemporary(const UserFile& file, const std::string& strBytes,
                                   const BY_HANDLE_FILE_INFORMATION& like, std::wstring& wstrTemp,
                                   BY_HANDLE_FILE_INFORMATION& made) {
  std::wstring wstrDir, wstrName;
  ToWide(file.strDir, wstrDir);
  ToWide(file.strName, wstrName);
  std::error_code error;
  for (int iTry = 0; iTry < USER_TEMP_TRIES; ++iTry) {
    wstrTemp = wstrDir + L"\\." + wstrName + USER_TEMP_SUFFIX + (iTry > 0 ? std::to_wstring(iTry) : L"");
    error = WriteNewUserFile(wstrTemp, strBytes, like, false, made);
    if (error != std::errc::file_exists) break;
  }
  return error;
}

// The new text written to a temporary file beside the file and renamed over
// it; false, with strWhy, when it was not.
bool ReplaceUserFileByTemporary(const UserFile& file, const std::string& strNew,
                                const BY_HANDLE_FILE_INFORMATION& opened, std::string& strWhy) {
  std::wstring wstrTemp;
  BY_HANDLE_FILE_INFORMATION temp;
  std::error_code error = WriteUserTemporary(file, strNew, opened, wstrTemp, temp);
  if (error) return WhyFailed(strWhy, error);
  const std::wstring wstrPath = UserFilePath(file);
  // Whatever another process put in its place is never renamed over.
  bool bSame = NameStillHoldsFile(wstrPath, opened);
  if (bSame && MoveFileExW(wstrTemp.c_str(), wstrPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  error = LastError();
  RemoveUserFileMade(wstrTemp, temp);
  strWhy = bSame ? error.message() : USER_FILE_CHANGED;
  return false;
}

UserFileUpdate NotUpdated(std::string& strWhy, const std::string& strReason) {
  strWhy = strReason;
  return USER_FILE_NOT_UPDATED;
}

}  // namespace

UserFileUpdate UpdateUserFile(UserFile& file, const std::string& strNew, const std::string& strKeepSuffix,
                              const std::string& strOld, std::string& strWhy) {
  BY_HANDLE_FILE_INFORMATION opened;
  bool bOpened = GetFileInformationByHandle(HandleOf(file.iFile), &opened);
  std::error_code error = bOpened ? std::error_code() : LastError();
  // The file may only be renamed over once nothing holds it open.
  CloseUserFile(file);
  if (error) return NotUpdated(strWhy, error.message());
  unsigned long long ullSize = (static_cast<unsigned long long>(opened.nFileSizeHigh) << 32) | opened.nFileSizeLow;
  if (ullSize != strOld.size()) return NotUpdated(strWhy, USER_FILE_CHANGED);
  std::wstring wstrSuffix;
  if (!ToWide(strKeepSuffix, wstrSuffix)) return NotUpdated(strWhy, ErrnoError(EINVAL).message());
  const std::wstring wstrKeep = UserFilePath(file) + wstrSuffix;
  BY_HANDLE_FILE_INFORMATION kept;
  error = WriteNewUserFile(wstrKeep, strOld, opened, true, kept);
  if (error == std::errc::file_exists) return USER_FILE_KEEP_TAKEN;
  if (error) return NotUpdated(strWhy, error.message());
  if (ReplaceUserFileByTemporary(file, strNew, opened, strWhy)) return USER_FILE_UPDATED;
  RemoveUserFileMade(wstrKeep, kept);
  return USER_FILE_NOT_UPDATED;
}

// ---- Interruptions ---------------------------------------------------------

namespace {

volatile LONG g_lInterrupted = 0;

BOOL WINAPI OnConsoleEvent(DWORD dwEvent) {
  if (dwEvent != CTRL_C_EVENT && dwEvent != CTRL_BREAK_EVENT && dwEvent != CTRL_CLOSE_EVENT) return FALSE;
  // The second one ends the process at once: every move is a single rename.
  if (InterlockedExchange(&g_lInterrupted, 1) != 0) TerminateProcess(GetCurrentProcess(), 130);
  // A closing console ends the process once this returns: the run ends it first.
  if (dwEvent == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchInterruptions() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return InterlockedCompareExchange(&g_lInterrupted, 0, 0) != 0; }

void EndAsInterrupted() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ExitProcess(130);
}
