// The files the user names outside the collection on Windows, such as a
// map: taken as typed, the system resolving the directories on the way,
// links included, as it would for the user.

#include "platform/system/windows_shared.h"  // first: the system's other headers need <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_system.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace {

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

std::error_code OpenUserDirectory(const char* szPath, UserFile& file) {
  file.strPath = szPath;
  std::wstring wstrTyped;
  if (!ToWide(szPath, wstrTyped)) return ErrnoError(ENOENT);
  std::vector<wchar_t> acFull(32768);
  DWORD dwLength = GetFullPathNameW(wstrTyped.c_str(), static_cast<DWORD>(acFull.size()), acFull.data(), nullptr);
  if (dwLength == 0 || dwLength >= acFull.size()) return ErrnoError(ENOENT);
  std::wstring wstrFull(acFull.data(), dwLength);
  std::size_t uLast = wstrFull.find_last_of(L"\\/");
  if (uLast == std::wstring::npos) return ErrnoError(ENOENT);
  if (!ToUtf8(wstrFull.substr(uLast + 1).c_str(), file.strName)) return ErrnoError(ENOENT);
  // A name that Windows takes for a device, or for a stream of a file, is no file of its own.
  const char* szName = file.strName.c_str();
  if (file.strName.empty() || IsDotName(szName) || std::strchr(szName, ':') || NamesAReservedDevice(szName)) {
    return ErrnoError(EINVAL);
  }
  std::wstring wstrDir = LiteralPath(wstrFull.substr(0, uLast + 1));
  std::wstring wstrFinal;
  std::error_code error = ErrnoError(ENOENT);
  if (wstrDir.empty() || !FinalDirectoryPath(wstrDir, wstrFinal, error)) return error;
  if (!ToUtf8(wstrFinal.c_str(), file.strDir)) return ErrnoError(ENOENT);
  return {};
}

std::error_code UserDirectoryIsInCurrentTree(const UserFile& file, bool& bInside) {
  std::wstring wstrHere, wstrDir;
  std::error_code error = ErrnoError(ENOENT);
  if (!FinalDirectoryPath(LiteralPath(L"."), wstrHere, error)) return error;
  if (!ToWide(file.strDir, wstrDir)) return ErrnoError(ENOENT);
  // Below it: its path and a separator begin the directory's, in any letter case.
  std::size_t uHere = wstrHere.size();
  bool bPrefix = wstrDir.size() >= uHere && EqualNoCase(wstrDir.c_str(), wstrHere.c_str(), uHere);
  bInside = bPrefix && (wstrDir.size() == uHere || wstrDir[uHere] == L'\\');
  return {};
}

std::error_code OpenUserFile(UserFile& file, bool bCreate) {
  std::wstring wstrPath = UserFilePath(file);
  // Appending only: whatever the file holds stays as it is.
  HANDLE hFile =
      CreateFileW(wstrPath.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                  bCreate ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    DWORD dwError = GetLastError();
    bool bMissing = dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
    if (bMissing && !bCreate) return NothingThere();
    DWORD dwAttributes = AttributesOf(wstrPath);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return NotARegularFile();
    }
    return ErrorOf(dwError);
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool bPlain = GetFileInformationByHandle(hFile, &info) && GetFileType(hFile) == FILE_TYPE_DISK &&
                !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                info.nNumberOfLinks == 1;
  if (!bPlain) {
    CloseHandle(hFile);
    return NotARegularFile();
  }
  return DescriptorOf(hFile, _O_RDWR | _O_BINARY, file.iFile);
}

std::error_code UserFileSize(const UserFile& file, long long& llSize) {
  LARGE_INTEGER size;
  llSize = -1;
  if (!GetFileSizeEx(HandleOf(file.iFile), &size)) return LastError();
  llSize = static_cast<long long>(size.QuadPart);
  return {};
}

std::error_code ReadUserFileAt(const UserFile& file, long long llOffset, void* pBuffer, std::size_t uCount,
                               std::size_t& uRead) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(llOffset & 0xFFFFFFFFLL);
  at.OffsetHigh = static_cast<DWORD>(llOffset >> 32);
  DWORD dwChunk = static_cast<DWORD>(std::min<std::size_t>(uCount, 1u << 20));
  DWORD dwRead = 0;
  uRead = 0;
  if (!::ReadFile(HandleOf(file.iFile), pBuffer, dwChunk, &dwRead, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? std::error_code() : LastError();
  }
  uRead = dwRead;
  return {};
}

std::error_code AppendToUserFile(const UserFile& file, const std::string& strBytes) {
  // One write; only a short one is followed by another, which ends the line or tells why it could not.
  return WriteEveryByte(HandleOf(file.iFile), strBytes);
}

std::error_code SyncUserFile(const UserFile& file) {
  return FlushFileBuffers(HandleOf(file.iFile)) ? std::error_code() : LastError();
}

std::error_code CloseUserFile(UserFile& file) {
  std::error_code error = file.iFile < 0 || _close(file.iFile) == 0 ? std::error_code() : ErrnoError(errno);
  file.iFile = -1;
  return error;
}

std::error_code ReadUserFile(const char* szPath, std::string& strBytes) {
  strBytes.clear();
  std::wstring wstrPath;
  if (!ToWide(szPath, wstrPath)) return ErrnoError(ENOENT);
  HANDLE hFile = CreateFileW(wstrPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return LastError();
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
  return error;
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
  std::error_code error = WriteEveryByte(hFile, strBytes);
  FILE_BASIC_INFO basic = BasicInfoLike(like, bTimes);
  if (!error && !SetFileInformationByHandle(hFile, FileBasicInfo, &basic, sizeof basic)) error = LastError();
  if (!error && !FlushFileBuffers(hFile)) error = LastError();
  if (!error && !GetFileInformationByHandle(hFile, &made)) error = LastError();
  if (error) {
    DeleteOnClose(hFile);  // gone with its handle: no part of it stays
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
    DeleteOnClose(hFile);  // gone with its handle: no part of it stays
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

// The new text written to a temporary file beside the file and renamed over it.
std::error_code ReplaceUserFileByTemporary(const UserFile& file, const std::string& strNew,
                                           const BY_HANDLE_FILE_INFORMATION& opened) {
  std::wstring wstrTemp;
  BY_HANDLE_FILE_INFORMATION temp;
  std::error_code error = WriteUserTemporary(file, strNew, opened, wstrTemp, temp);
  if (error) return error;
  const std::wstring wstrPath = UserFilePath(file);
  // Whatever another process put in its place is never renamed over.
  bool bSame = NameStillHoldsFile(wstrPath, opened);
  if (bSame && MoveFileExW(wstrTemp.c_str(), wstrPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  error = LastError();
  RemoveUserFileMade(wstrTemp, temp);
  return bSame ? error : ChangedMeanwhile();
}

}  // namespace

std::error_code UpdateUserFile(UserFile& file, const std::string& strNew, const std::string& strKeepSuffix,
                               const std::string& strOld) {
  BY_HANDLE_FILE_INFORMATION opened;
  bool bOpened = GetFileInformationByHandle(HandleOf(file.iFile), &opened);
  std::error_code error = bOpened ? std::error_code() : LastError();
  // The file may only be renamed over once nothing holds it open.
  CloseUserFile(file);
  if (error) return error;
  unsigned long long ullSize = (static_cast<unsigned long long>(opened.nFileSizeHigh) << 32) | opened.nFileSizeLow;
  if (ullSize != strOld.size()) return ChangedMeanwhile();
  std::wstring wstrSuffix;
  if (!ToWide(strKeepSuffix, wstrSuffix)) return ErrnoError(EINVAL);
  const std::wstring wstrKeep = UserFilePath(file) + wstrSuffix;
  BY_HANDLE_FILE_INFORMATION kept;
  error = WriteNewUserFile(wstrKeep, strOld, opened, true, kept);
  if (error == std::errc::file_exists) return KeptCopyExists();
  if (error) return error;
  error = ReplaceUserFileByTemporary(file, strNew, opened);
  if (error) RemoveUserFileMade(wstrKeep, kept);
  return error;
}
