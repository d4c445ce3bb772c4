// The run's error log and its count of problems.
//
// Every problem is a line "message : detail" in the log, written as it is
// found. When the log cannot take a line (it could not be opened, a write to
// it failed), the standard error says so at once with the cause, and that
// line and every later one go there instead: no problem is counted that the
// user cannot find. The log knows how many lines it holds, so that the
// summary can say where the problems are.
#pragma once

#include <ostream>
#include <string>

#include "platform/platform.h"

extern TextOutputFile foutErrorFile;
extern int iError_Count;

// The log's name in the main directory.
extern const char* const ERROR_LOG_NAME;

// Where the passes record their problems: foutErrorFile, unless a run that
// changes nothing keeps them elsewhere to show them at its end.
std::ostream& ErrorLog();
// Makes out the log, holding nothing yet.
void KeepErrorLogIn(std::ostream& out);

// Writes "message : detail" and a line feed, then counts it, written or not.
// A line that the stream does not take goes to the standard error.
void RecordError(std::ostream& fout, const char* szMessage, const char* szDetail, int& iCount);

// Opens foutErrorFile on the log, empty, and makes it the log. When it
// cannot be opened, the standard error says so at once.
void OpenErrorLog();
// Closes the log once the passes are done; a close that fails leaves it
// not whole.
void CloseErrorLog();
// After the run: removes the log when nothing was recorded, otherwise puts it
// on the disk, so that what it lists outlasts a power cut.
void KeepOrRemoveErrorLog(int iCount);

// What became of the log.
struct ErrorLogState {
  bool bWhole = true;  // it holds every line recorded, on the disk as far as the run can tell
  int iLinesHeld = 0;  // the lines it holds
};
ErrorLogState GetErrorLogState();
