// The run's error log and its count of problems.
#pragma once

#include <ostream>

#include "platform/platform.h"

extern TextOutputFile foutErrorFile;
extern int iError_Count;

// Where the passes record their problems: foutErrorFile, unless a run that
// changes nothing keeps them elsewhere to show them at its end.
std::ostream& ErrorLog();
void KeepErrorLogIn(std::ostream& out);

// Writes "message : detail" and a line feed, then counts it, written or not.
void RecordError(std::ostream& fout, const char* szMessage, const char* szDetail, int& iCount);
