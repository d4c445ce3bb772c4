// The run's error log and its count of problems.
#pragma once

#include <fstream>

extern std::ofstream foutErrorFile;
extern int iError_Count;

// Writes "message : detail" and a line feed, then counts it, written or not.
void RecordError(std::ofstream& fout, const char* szMessage, const char* szDetail, int& iCount);
