#include "services/error_log.h"

#include <iostream>

TextOutputFile foutErrorFile;
int iError_Count = 0;
const char* const ERROR_LOG_NAME = "yrma_2.err";

namespace {

std::ostream* g_pErrorLog = &foutErrorFile;
ErrorLogState g_state;

// The log takes no more lines: said at once, with what it holds.
void TellLogRefused(const std::string& strWhy) {
  g_state.bWhole = false;
  std::cerr << "yrma_2: the error log " << ERROR_LOG_NAME << " cannot be written (" << strWhy << "); ";
  if (g_state.iLinesHeld == 0) {
    std::cerr << "the problems of this run are listed here instead\n";
  } else {
    std::cerr << "it holds the first " << g_state.iLinesHeld << " problems of this run, the rest are listed here\n";
  }
}

// The lines were written, but the system could not say that they are kept.
void TellLogMayLackLines(const std::string& strWhy) {
  g_state.bWhole = false;
  std::cerr << "yrma_2: the error log " << ERROR_LOG_NAME << " could not be put on the disk whole (" << strWhy
            << "); some of its lines may be missing\n";
}

std::string WhyRefused(const std::ostream& fout) {
  std::string strWhy = &fout == &foutErrorFile ? foutErrorFile.Failure() : std::string();
  return strWhy.empty() ? "a write failed" : strWhy;
}

}  // namespace

std::ostream& ErrorLog() { return *g_pErrorLog; }

void KeepErrorLogIn(std::ostream& out) {
  g_pErrorLog = &out;
  g_state = ErrorLogState();
}

void RecordError(std::ostream& fout, const char* szMessage, const char* szDetail, int& iCount) {
  ++iCount;
  if (fout) {
    fout << szMessage << " : " << szDetail << '\n' << std::flush;  // a killed run keeps what it found
    if (fout) {
      ++g_state.iLinesHeld;
      return;
    }
    TellLogRefused(WhyRefused(fout));
  }
  std::cerr << szMessage << " : " << szDetail << '\n';
}

void OpenErrorLog() {
  KeepErrorLogIn(foutErrorFile);
  std::string strWhy;
  if (OpenTextOutput(foutErrorFile, ERROR_LOG_NAME, strWhy)) return;
  TellLogRefused(strWhy);
  foutErrorFile.setstate(std::ios::badbit);  // every problem goes to the standard error
}

void CloseErrorLog() {
  if (!foutErrorFile.is_open()) return;
  bool bTookEveryLine = foutErrorFile.good();
  foutErrorFile.close();
  if (bTookEveryLine && !foutErrorFile) TellLogMayLackLines(foutErrorFile.Failure());
}

void KeepOrRemoveErrorLog(int iCount) {
  if (iCount < 1) {
    RemoveFile(ERROR_LOG_NAME);
    return;
  }
  if (g_state.iLinesHeld == 0) return;  // nothing of this run is in it
  std::string strWhy;
  if (!SyncFile(ERROR_LOG_NAME, strWhy) && g_state.bWhole) TellLogMayLackLines(strWhy);
}

ErrorLogState GetErrorLogState() { return g_state; }
