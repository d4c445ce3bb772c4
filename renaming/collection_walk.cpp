#include "renaming/collection_walk.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "services/path_utils.h"

namespace {

// The walk's path is built in its buffer.
constexpr std::size_t WALK_PATH_LIMIT = BUFF_LEN;

// "path (cause)": a problem whose cause the log line itself gives.
std::string WithCause(const char* szPath, const std::string& strWhy) {
  return std::string(szPath) + " (" + strWhy + ")";
}

// Offers a regular file for renaming and records what failed.
void VisitFile(char* szPath, RunState& run) {
  std::error_code error;
  int iResult = Change_SID_Filename(szPath, run.stop, &error);
  // An interrupted run reads nothing more and leaves the rest to the run that finishes it.
  if (run.stop.RunMustStop()) return;
  if (iResult == SID_NOT_READ) {
    // Nothing is known of it: it may be a tune left at release 1.6.
    run.log.Record("File not read", WithCause(szPath, error.message()).c_str());
  } else if (iResult < 0) {
    run.log.Record("Duplicate File?", szPath);
  }
}

// Takes the step of one entry whose path is in the buffer: a directory is
// walked, a regular file is offered for renaming; links and special files
// are left alone.
// An entry whose kind cannot be read is one not read, which may be a tune.
void VisitEntry(char* szPath, RunState& run) {
  EntryKind eKind;
  if (std::error_code error = GetEntryKind(szPath, eKind)) {
    if (!run.stop.RunMustStop()) run.log.Record("File not read", WithCause(szPath, error.message()).c_str());
    return;
  }
  switch (WalkStepOf(eKind)) {
    case WALK_INTO: TraversePath(szPath, run); break;
    case WALK_OFFER: VisitFile(szPath, run); break;
    case WALK_PAST: break;
  }
}

// Names the system gave in a form that no path can carry unchanged: left alone, and said so.
void RecordUnreadableNames(DirListing* pListing, const char* szDir, ErrorLog& log) {
  while (const char* szShown = NextUnreadableName(pListing)) {
    char szDetail[BUFF_LEN];
    std::snprintf(szDetail, sizeof szDetail, "%s%c%s", szDir, RUN_SLASH, szShown);
    log.Record("Name not readable", szDetail);
  }
}

}  // namespace

void TraversePath(char* szPath, RunState& run) {
  DirListing* pListing;
  if (std::error_code error = OpenListing(szPath, pListing)) {
    // No directory, or one that was read up to an interruption: nothing to walk.
    if (IsNothingThere(error) || run.stop.RunMustStop()) return;
    // A part of the collection left unconverted must not pass for success.
    std::cerr << "Could not read " << szPath << ": " << error.message() << '\n';
    run.log.Record("Directory not read", szPath);
    return;
  }
  while (const char* szName = NextListingName(pListing)) {
    if (run.stop.RunMustStop()) break;  // the run stops between two moves
    if (IsDotName(szName)) continue;
    std::size_t uLen = std::strlen(szPath);
    if (!WalkReaches(uLen, std::strlen(szName), WALK_PATH_LIMIT)) {
      run.log.Record("Path too long", szPath);
      continue;
    }
    szPath[uLen] = RUN_SLASH;
    std::strcpy(szPath + uLen + 1, szName);
    // Where the forward slash separates, a backslash is part of a name.
    if (RUN_SLASH == BACKSLASH) SlashMaster(szPath, BACKSLASH);
    VisitEntry(szPath, run);
    szPath[uLen] = '\0';
  }
  RecordUnreadableNames(pListing, szPath, run.log);
  CloseListing(pListing);
}

void TraverseCollection(char* szPath, int iJobs, RunState& run) {
  ReadAheadSettings settings;
  settings.iJobs = iJobs;
  settings.uStartBytes = TUNE_HEADER_LEN;
  StartReadAhead(szPath, settings, WALK_PATH_LIMIT);
  TraversePath(szPath, run);
  StopReadAhead();
}
