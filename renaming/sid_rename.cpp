#include "renaming/sid_rename.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "renaming/title_to_name.h"
#include "services/file_move.h"
#include "services/path_utils.h"

namespace {

constexpr std::size_t MAGIC_LEN = PSID_LEN - 1;

// The '.' of the first ".d", or else of the first ".D"; null when neither occurs.
char* FindDataDot(char* szPath) {
  char* pDot = std::strstr(szPath, ".d");
  return pDot ? pDot : std::strstr(szPath, ".D");
}

void LowerFrom(char* p) {
  for (; *p; ++p) *p = AsciiLower(*p);
}

enum HeaderFound { HEADER_PSID, HEADER_OTHER, HEADER_NOT_READ };

// HEADER_PSID when the file starts with the magic; the title field then
// fills szTitle (TITLE_LEN + 1 characters), as far as the file holds it. A
// file too short for the magic is no tune; one whose read failed is unknown.
HeaderFound ReadHeader(FileStart& file, char* szTitle, std::error_code& error) {
  char acHeader[TUNE_HEADER_LEN];
  std::size_t uRead;
  if ((error = file.TakeBytes(acHeader, uRead))) return HEADER_NOT_READ;
  if (uRead < MAGIC_LEN || std::memcmp(acHeader, "PSID", MAGIC_LEN) != 0) return HEADER_OTHER;
  std::memset(szTitle, 0, TITLE_LEN + 1);
  const std::size_t uTitleAt = static_cast<std::size_t>(TITLE_OFFSET);
  if (uRead > uTitleAt) std::memcpy(szTitle, acHeader + uTitleAt, uRead - uTitleAt);
  return HEADER_PSID;
}

// The header of a file whose name says it may be a tune. A file that is
// gone since the walk saw it holds nothing to convert; one whose kind cannot
// be told is not read.
HeaderFound ReadHeaderOf(const char* szPath, FileStart& file, const std::error_code& notOpen, char* szTitle,
                         std::error_code& error) {
  if (notOpen) {
    error = notOpen;
    EntryKind eKind;
    return !GetEntryKind(szPath, eKind) && eKind == ENTRY_MISSING ? HEADER_OTHER : HEADER_NOT_READ;
  }
  HeaderFound eFound = ReadHeader(file, szTitle, error);
  file.Release();
  return eFound;
}

// The old file name up to its first '.', first letter capital, the rest small.
bool MakeFallbackName(const char* szFileName, char* szBaseName) {
  std::size_t uLen = std::strcspn(szFileName, ".");
  // Room must be left for the extension.
  if (uLen + 4 >= static_cast<std::size_t>(BASE_NAME_BUFF)) return false;
  for (std::size_t i = 0; i < uLen; ++i) {
    szBaseName[i] = i == 0 ? AsciiUpper(szFileName[i]) : AsciiLower(szFileName[i]);
  }
  szBaseName[uLen] = '\0';
  return true;
}

}  // namespace

int Change_SID_Filename(char* szPath, const RunStop& stop, std::error_code* pError) {
  FileStart file;
  // As the walk found it: the reader ahead may have opened and read it already.
  std::error_code notOpen = file.Open(szPath, TUNE_HEADER_LEN);
  char* pDot = FindDataDot(szPath);
  if (pDot) LowerFrom(pDot + 1);
  if (!pDot || !std::strstr(pDot, "dat")) return 1;  // closed as it goes
  char szTitle[TITLE_LEN + 1];
  std::error_code error;
  switch (ReadHeaderOf(szPath, file, notOpen, szTitle, error)) {
    case HEADER_PSID: break;
    case HEADER_OTHER: return 1;
    case HEADER_NOT_READ:
      if (pError) *pError = error;
      return SID_NOT_READ;
  }

  char szBaseName[BASE_NAME_BUFF];
  // A name that Windows keeps for a device would send the tune into it there.
  bool bTitled = Convert_Title_To_Base_Name(szTitle, szBaseName) && !IsReservedDeviceName(szBaseName);
  char* pSep = std::strrchr(szPath, RUN_SLASH);
  if (!pSep) return -1;
  if (!bTitled && !MakeFallbackName(pSep + 1, szBaseName)) {
    ReportNotMoved(szPath, nullptr, "its old name is too long to make a new one from", stop);
    return -1;
  }

  char szNewPath[BUFF_LEN];
  int iDirLen = static_cast<int>(pSep - szPath) + 1;
  int iWritten = std::snprintf(szNewPath, sizeof szNewPath, "%.*s%s.sid", iDirLen, szPath, szBaseName);
  if (iWritten < 0 || iWritten >= BUFF_LEN) {
    ReportNotMoved(szPath, nullptr, "its new path would not fit in a path buffer", stop);
    return -1;
  }
  if (IsReservedDeviceName(szBaseName)) {
    ReportNotMoved(szPath, szNewPath, "Windows keeps that name for a device", stop);
    return -1;
  }

  return FileMove(szPath, szNewPath, stop) == 0 ? 0 : -1;
}
