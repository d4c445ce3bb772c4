// The platform layer on Windows. Its file systems already ignore letter case,
// separate with the backslash (the slash works too), mark hidden entries with
// an attribute and end text lines with CR LF, so this side mostly hands the
// converter's paths to the system as they are. Links and junctions are
// reparse points: never listed as directories, never passed through.

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/platform.h"

struct DirListing {
  HANDLE hFind = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data;
  bool bFirstPending = false;  // data holds the first entry, not reported yet
  int iStage = 0;              // 0: "." next, 1: ".." next, 2: entries
};

namespace {

// Entries that a listing leaves out; 0x08 marks the volume label of DOS.
constexpr DWORD NOT_LISTED = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x08;

bool IsDotName(const char* szName) { return std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0; }

// True when a directory on the way to the last component is a reparse point.
// "." and ".." and a drive name are where a path starts, not a way through.
bool PassesThroughLink(const char* szPath) {
  std::string szPrefix;
  std::size_t uComponent = 0;  // where the current component begins
  for (const char* p = szPath; *p; ++p) {
    if (IsPlatformSeparator(*p)) {
      std::string szName = szPrefix.substr(uComponent);
      if (!szName.empty() && !IsDotName(szName.c_str()) && szName.back() != ':') {
        DWORD dwAttributes = GetFileAttributesA(szPrefix.c_str());
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
      }
      uComponent = szPrefix.size() + 1;
    }
    szPrefix += *p;
  }
  return false;
}

// INVALID_FILE_ATTRIBUTES when the entry is missing or reached through a link.
DWORD AttributesOf(const char* szPath) {
  if (PassesThroughLink(szPath)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesA(szPath);
}

HANDLE HandleOf(int iFile) { return reinterpret_cast<HANDLE>(_get_osfhandle(iFile)); }

// The reason of a failed call, worded as on POSIX where the meaning is the same.
std::string WhyFailed(DWORD dwError) {
  switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::strerror(EEXIST);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return std::strerror(EACCES);
    default: break;
  }
  char szText[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, szText,
                 sizeof szText, nullptr);
  std::string szWhy = szText;
  while (!szWhy.empty() && (szWhy.back() == '\n' || szWhy.back() == '\r' || szWhy.back() == '.')) szWhy.pop_back();
  return szWhy.empty() ? "Windows error " + std::to_string(dwError) : szWhy;
}

}  // namespace

bool IsPlatformSeparator(char c) { return c == '\\' || c == '/'; }

// ---- Directory listings ----------------------------------------------------

DirListing* OpenListing(const char* szPath) {
  if (GetEntryKind(szPath) != ENTRY_DIRECTORY) return nullptr;
  std::string szPattern = szPath;
  if (!IsPlatformSeparator(szPattern.back())) szPattern += '\\';
  szPattern += '*';
  auto* pListing = new DirListing;
  pListing->hFind = FindFirstFileA(szPattern.c_str(), &pListing->data);
  // A drive root may hold no entry at all, not even "." and "..".
  if (pListing->hFind == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
    delete pListing;
    return nullptr;
  }
  pListing->bFirstPending = pListing->hFind != INVALID_HANDLE_VALUE;
  return pListing;
}

const char* NextListingName(DirListing* pListing) {
  // Reported here for every directory, drive roots included.
  if (pListing->iStage < 2) return pListing->iStage++ == 0 ? "." : "..";
  for (;;) {
    if (pListing->bFirstPending) {
      pListing->bFirstPending = false;
    } else if (pListing->hFind == INVALID_HANDLE_VALUE || !FindNextFileA(pListing->hFind, &pListing->data)) {
      return nullptr;
    }
    const WIN32_FIND_DATAA& data = pListing->data;
    if (IsDotName(data.cFileName) || (data.dwFileAttributes & NOT_LISTED)) continue;
    return data.cFileName;
  }
}

void CloseListing(DirListing* pListing) {
  if (!pListing) return;
  if (pListing->hFind != INVALID_HANDLE_VALUE) FindClose(pListing->hFind);
  delete pListing;
}

// ---- Entries ---------------------------------------------------------------

EntryKind GetEntryKind(const char* szPath) {
  DWORD dwAttributes = AttributesOf(szPath);
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) return ENTRY_MISSING;
  if (dwAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return ENTRY_OTHER;
  if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return ENTRY_DIRECTORY;
  return ENTRY_FILE;
}

// ---- Files without translation ---------------------------------------------

int OpenFileForReading(const char* szPath) {
  if (GetEntryKind(szPath) != ENTRY_FILE) return -1;
  int iFile = _open(szPath, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  // A device name such as CON or NUL opens something that is not a file.
  if (iFile >= 0 && GetFileType(HandleOf(iFile)) != FILE_TYPE_DISK) {
    _close(iFile);
    return -1;
  }
  return iFile;
}

int CreateFileExclusive(const char* szPath) {
  if (PassesThroughLink(szPath)) return -1;
  // _O_EXCL is CREATE_NEW: refused when the name exists, and the file system
  // compares names without regard to case.
  return _open(szPath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long ReadFileBytes(int iFile, void* pBuffer, std::size_t uCount) {
  unsigned int uChunk = uCount > INT_MAX ? INT_MAX : static_cast<unsigned int>(uCount);
  return _read(iFile, pBuffer, uChunk);
}

long WriteFileBytes(int iFile, const void* pBuffer, std::size_t uCount) {
  unsigned int uChunk = uCount > INT_MAX ? INT_MAX : static_cast<unsigned int>(uCount);
  return _write(iFile, pBuffer, uChunk);
}

bool SkipFileBytes(int iFile, long lCount) { return _lseek(iFile, lCount, SEEK_CUR) >= 0; }

bool CloseFile(int iFile) { return _close(iFile) == 0; }

// The read-only attribute stands for the permission bits here.
bool CopyFileAttributes(int iSource, int iTarget) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(iSource), &info)) return false;
  FILE_BASIC_INFO basic = {};  // times of 0 and attributes of 0 stay as they are
  basic.LastWriteTime.LowPart = info.ftLastWriteTime.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  }
  return SetFileInformationByHandle(HandleOf(iTarget), FileBasicInfo, &basic, sizeof basic) != 0;
}

bool RemoveFile(const char* szPath) {
  if (GetEntryKind(szPath) != ENTRY_FILE) return false;
  DWORD dwAttributes = GetFileAttributesA(szPath);
  bool bReadOnly = (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (bReadOnly) {
    DWORD dwWritable = dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(szPath, dwWritable ? dwWritable : FILE_ATTRIBUTE_NORMAL);
  }
  if (DeleteFileA(szPath)) return true;
  if (bReadOnly) SetFileAttributesA(szPath, dwAttributes);  // left as it was
  return false;
}

int GetFileMode(const char* szPath) {
  if (GetEntryKind(szPath) != ENTRY_FILE) return -1;
  return (GetFileAttributesA(szPath) & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
}

bool SetFileMode(const char* szPath, int iMode) {
  if (GetEntryKind(szPath) != ENTRY_FILE) return false;
  DWORD dwAttributes = GetFileAttributesA(szPath) & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!(iMode & 0200)) dwAttributes |= FILE_ATTRIBUTE_READONLY;
  return SetFileAttributesA(szPath, dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL) != 0;
}

// ---- Directories -----------------------------------------------------------

bool RenameDirectory(const char* szFrom, const char* szTo, std::string& szWhy) {
  EntryKind eFrom = GetEntryKind(szFrom);
  if (eFrom != ENTRY_DIRECTORY) {
    szWhy = eFrom == ENTRY_MISSING ? std::strerror(ENOENT) : "Not a directory";
    return false;
  }
  if (PassesThroughLink(szTo)) {
    szWhy = std::strerror(ENOENT);
    return false;
  }
  // Also a name differing only in case, which the system would accept as a
  // new spelling of the source.
  if (GetFileAttributesA(szTo) != INVALID_FILE_ATTRIBUTES) {
    szWhy = std::strerror(EEXIST);
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING nothing is ever replaced.
  if (!MoveFileExA(szFrom, szTo, 0)) {
    szWhy = WhyFailed(GetLastError());
    return false;
  }
  return true;
}

// ---- Text streams ----------------------------------------------------------

bool OpenTextInput(std::ifstream& fin, const char* szPath) {
  if (PassesThroughLink(szPath)) return false;
  fin.open(szPath, std::ios::in);
  return fin.is_open();
}

bool OpenTextOutput(std::ofstream& fout, const char* szPath) {
  if (PassesThroughLink(szPath)) return false;
  EntryKind eKind = GetEntryKind(szPath);
  if (eKind != ENTRY_MISSING && eKind != ENTRY_FILE) return false;  // never write through a link
  fout.open(szPath, std::ios::out | std::ios::trunc);
  return fout.is_open();
}

// ---- The names this layer remembers ----------------------------------------

// The file system compares names itself: there is nothing to remember.
void ForgetDirectoryCaches() {}
