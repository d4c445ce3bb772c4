// The console dialogue and the start-up checks of a run.
#pragma once

#include "services/error_log.h"

void PrintIntroduction();

// Prompt 1. True when the user wants to go on.
bool ConfirmStart(char& cAnswer);

enum ReleaseFound { RELEASE_1_6, RELEASE_OTHER, RELEASE_NO_DOCUMENT };

// What the start-up checks found; they only read.
struct StartUpChecks {
  bool bRootFound = false;                      // a directory named chiptree one level higher
  bool bSentinelFound = false;                  // the sentinel directory TERVASK is there
  ReleaseFound eRelease = RELEASE_NO_DOCUMENT;  // what the release document's fifth line says
};
StartUpChecks RunStartUpChecks();

// Each check that failed, with its warning and question. False when the
// user ends the run.
bool PassStartUpChecks(const StartUpChecks& checks, char& cAnswer);

// For a run that asks nothing: a warning line for each check that failed,
// and the run goes on.
void WarnOfFailedChecks(const StartUpChecks& checks);

// The elapsed time and the outcome of the run: how many problems, and
// where they are to be found.
void PrintSummary(double dSeconds, const ErrorLog& log);
