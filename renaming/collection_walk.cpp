#include "renaming/collection_walk.h"

#include <cstring>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "run/error_log.h"
#include "services/path_utils.h"

namespace {

bool IsDotEntry(const char* szName) { return std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0; }

// Handles one entry whose path is in the buffer: a directory is walked, a
// regular file is offered for renaming; links and special files are left alone.
void VisitEntry(char* szPath) {
  if (IsDir(szPath)) {
    TraversePath(szPath);
  } else if (GetEntryKind(szPath) == ENTRY_FILE) {
    if (Change_SID_Filename(szPath) < 0) RecordError(foutErrorFile, "Duplicate File?", szPath, iError_Count);
  }
}

}  // namespace

void TraversePath(char* szPath) {
  if (!IsDir(szPath)) return;
  DirListing* pListing = OpenListing(szPath);
  if (!pListing) return;
  while (const char* szName = NextListingName(pListing)) {
    if (IsDotEntry(szName)) continue;
    std::size_t uLen = std::strlen(szPath);
    if (uLen + 1 + std::strlen(szName) >= static_cast<std::size_t>(BUFF_LEN)) {
      RecordError(foutErrorFile, "Path too long", szPath, iError_Count);
      continue;
    }
    szPath[uLen] = RUN_SLASH;
    std::strcpy(szPath + uLen + 1, szName);
    // Where the forward slash separates, a backslash is part of a name.
    if (RUN_SLASH == BACKSLASH) SlashMaster(szPath, BACKSLASH);
    VisitEntry(szPath);
    szPath[uLen] = '\0';
  }
  CloseListing(pListing);
}
