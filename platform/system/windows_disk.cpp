// The disk of Windows as the layer's file system. It hands the system
// absolute paths of the form \\?\C:\..., which Windows takes as they are: a
// name ending in a dot or a space stays that name, and a file named like a
// device is a file. Links and junctions are reparse points: never listed as
// directories, never passed through. Only the hidden attribute hides an
// entry.

#include "platform/system/windows_shared.h"  // first: the system's other headers need <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/file_system.h"
#include "platform/names.h"

namespace {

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

std::error_code IdOfHandle(HANDLE hFile, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(hFile, &info)) return LastError();
  id.uVolume = info.dwVolumeSerialNumber;
  id.uFile = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {};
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

// Whether the name still holds the file written through the handle.
bool NameStillHolds(const std::wstring& wstrPath, HANDLE hWritten) {
  BY_HANDLE_FILE_INFORMATION written;
  return GetFileInformationByHandle(hWritten, &written) && NameStillHoldsFile(wstrPath, written);
}

// The temporary file written whole and flushed; a file that another process
// put in its place meanwhile is never taken for it.
std::error_code WriteWhole(const std::wstring& wstrPath, const std::string& strBytes) {
  HANDLE hFile;
  std::error_code error = OpenOwnHandle(wstrPath, GENERIC_WRITE | DELETE, hFile);
  if (error) return error;
  error = WriteEveryByte(hFile, strBytes);
  if (!error && !FlushFileBuffers(hFile)) error = LastError();
  bool bHolds = NameStillHolds(wstrPath, hFile);
  if (!error && !bHolds) error = NotARegularFile();
  if (error && bHolds) {
    DeleteOnClose(hFile);  // gone with its handle: no part of it stays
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

  std::error_code KindOf(const DirHandle& dir, const char* szName, NodeKind& eKind) override {
    std::wstring wstrPath;
    if (!EntryPath(dir, szName, wstrPath)) return KindNotRead(ErrnoError(ENOENT), eKind);
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return KindNotRead(LastError(), eKind);
    eKind = KindFromAttributes(dwAttributes);
    return {};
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

}  // namespace

// Windows grows its table of handles without waiting for the threads.
void ReserveHandles(std::size_t) {}

FileSystem& DiskFileSystem() {
  // Never destroyed: a file of the run's own still open when the process
  // ends is closed through it.
  static WindowsDisk* const pDisk = new WindowsDisk;
  return *pDisk;
}

std::size_t SystemRootLength(const char* szPath) {
  bool bLetter = (szPath[0] >= 'A' && szPath[0] <= 'Z') || (szPath[0] >= 'a' && szPath[0] <= 'z');
  if (bLetter && szPath[1] == ':' && IsPlatformSeparator(szPath[2])) return 3;
  return IsPlatformSeparator(szPath[0]) ? 1 : 0;
}
