// The console dialogue and the start-up checks of a run.
#pragma once

#include "services/error_log.h"
#include "services/path_utils.h"

void PrintIntroduction();

// Prompt 1. True when the user wants to go on.
bool ConfirmStart(char& cAnswer);

// The collection root, the sentinel directory and the release, each with its
// warning and question when it fails. False when the user ends the run.
// szPath and szStartDir are buffers of BUFF_LEN characters.
bool PassStartUpChecks(char* szPath, char* szStartDir, slash_type eSlash, char& cAnswer);

// The same checks for a run that asks nothing: a warning line for each one
// that fails, and the run goes on.
void WarnOfFailedChecks(char* szPath, char* szStartDir, slash_type eSlash);

// The elapsed time and the outcome of the run: how many problems, and
// where they are to be found.
void PrintSummary(double dSeconds, const ErrorLog& log);
