#include "renaming/collection_walk.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "services/run_stop.h"

namespace {

// "path (cause)": a problem whose cause the log line itself gives.
std::string WithCause(const char* szPath, const std::string& szWhy) { return std::string(szPath) + " (" + szWhy + ")"; }

// Offers a regular file for renaming and records what failed.
void VisitFile(char* szPath) {
  std::string szWhy;
  int iResult = Change_SID_Filename(szPath, &szWhy);
  if (iResult == SID_NOT_READ) {
    // Nothing is known of it: it may be a tune left at release 1.6.
    RecordError(ErrorLog(), "File not read", WithCause(szPath, szWhy).c_str(), iError_Count);
  } else if (iResult < 0 && !RunMustStop()) {
    // A move the map could not record first was refused: no duplicate, and the walk ends here.
    RecordError(ErrorLog(), "Duplicate File?", szPath, iError_Count);
  }
}

// Handles one entry whose path is in the buffer: a directory is walked, a
// regular file is offered for renaming; links and special files are left alone.
void VisitEntry(char* szPath) {
  if (IsDir(szPath)) {
    TraversePath(szPath);
  } else if (GetEntryKind(szPath) == ENTRY_FILE) {
    VisitFile(szPath);
  }
}

// Names the system gave in a form that no path can carry unchanged: left alone, and said so.
void RecordUnreadableNames(DirListing* pListing, const char* szDir) {
  while (const char* szShown = NextUnreadableName(pListing)) {
    char szDetail[BUFF_LEN];
    std::snprintf(szDetail, sizeof szDetail, "%s%c%s", szDir, RUN_SLASH, szShown);
    RecordError(ErrorLog(), "Name not readable", szDetail, iError_Count);
  }
}

}  // namespace

void TraversePath(char* szPath) {
  std::string szWhy;
  DirListing* pListing = OpenListing(szPath, szWhy);
  if (!pListing) {
    if (szWhy.empty()) return;  // no directory: nothing to walk
    // A part of the collection left unconverted must not pass for success.
    std::cerr << "Could not read " << szPath << ": " << szWhy << '\n';
    RecordError(ErrorLog(), "Directory not read", szPath, iError_Count);
    return;
  }
  while (const char* szName = NextListingName(pListing)) {
    if (RunMustStop()) break;  // the run stops between two moves
    if (IsDotName(szName)) continue;
    std::size_t uLen = std::strlen(szPath);
    if (uLen + 1 + std::strlen(szName) >= static_cast<std::size_t>(BUFF_LEN)) {
      RecordError(ErrorLog(), "Path too long", szPath, iError_Count);
      continue;
    }
    szPath[uLen] = RUN_SLASH;
    std::strcpy(szPath + uLen + 1, szName);
    // Where the forward slash separates, a backslash is part of a name.
    if (RUN_SLASH == BACKSLASH) SlashMaster(szPath, BACKSLASH);
    VisitEntry(szPath);
    szPath[uLen] = '\0';
  }
  RecordUnreadableNames(pListing, szPath);
  CloseListing(pListing);
}

void TraverseCollection(char* szPath, int iJobs) {
  ReadAheadSettings settings;
  settings.iJobs = iJobs;
  settings.uStartBytes = TUNE_HEADER_LEN;
  StartReadAhead(szPath, settings, static_cast<std::size_t>(BUFF_LEN));
  TraversePath(szPath);
  StopReadAhead();
}
