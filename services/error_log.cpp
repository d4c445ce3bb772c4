#include "services/error_log.h"

#include <iostream>

#include "services/path_utils.h"

const char* const ERROR_LOG_NAME = "yrma_2.err";

void RecordError(std::ostream& fout, const char* szMessage, const char* szDetail, int& iCount) {
  ++iCount;
  if (fout) fout << szMessage << " : " << szDetail << '\n' << std::flush;  // a killed run keeps what it found
}

void ErrorLog::Open() {
  std::error_code error = OpenTextOutput(foutErrorFile, ERROR_LOG_NAME);
  if (!error) return;
  TellRefused(error.message());
  foutErrorFile.setstate(std::ios::badbit);  // every problem goes to the standard error
}

void ErrorLog::Record(const char* szMessage, const char* szDetail) {
  // A name may hold a line end: escaped as in the map, every problem stays one line.
  const std::string strDetail = EscapedForLine(szDetail, ESCAPE_PATH);
  std::ostream& fout = Stream();
  bool bTaking = static_cast<bool>(fout);
  RecordError(fout, szMessage, strDetail.c_str(), iError_Count);
  if (fout) {
    ++state_.iLinesHeld;
    return;
  }
  if (bTaking) TellRefused(WhyRefused());
  std::cerr << szMessage << " : " << strDetail << '\n';
}

void ErrorLog::Close() {
  if (!foutErrorFile.is_open()) return;
  bool bTookEveryLine = foutErrorFile.good();
  foutErrorFile.close();
  if (bTookEveryLine && !foutErrorFile) TellMayLackLines(foutErrorFile.Failure().message());
}

void ErrorLog::KeepOrRemove() {
  if (iError_Count < 1) {
    RemoveFile(ERROR_LOG_NAME);
    return;
  }
  if (state_.iLinesHeld == 0) return;  // nothing of this run is in it
  std::error_code error = SyncFile(ERROR_LOG_NAME);
  if (error && state_.bWhole) TellMayLackLines(error.message());
}

std::ostream& ErrorLog::Stream() {
  if (ePlace_ == LOG_IN_MEMORY) return kept_;
  return foutErrorFile;
}

std::string ErrorLog::WhyRefused() const {
  std::error_code error = ePlace_ == LOG_IN_FILE ? foutErrorFile.Failure() : std::error_code();
  return error ? error.message() : "a write failed";
}

void ErrorLog::TellRefused(const std::string& strWhy) {
  state_.bWhole = false;
  std::cerr << "yrma_2: the error log " << ERROR_LOG_NAME << " cannot be written (" << strWhy << "); ";
  if (state_.iLinesHeld == 0) {
    std::cerr << "the problems of this run are listed here instead\n";
  } else {
    // With 3 lines held, the fourth is the first one listed here.
    std::cerr << "it holds the first " << state_.iLinesHeld << " problems of this run, the rest are listed here\n";
  }
}

void ErrorLog::TellMayLackLines(const std::string& strWhy) {
  state_.bWhole = false;
  std::cerr << "yrma_2: the error log " << ERROR_LOG_NAME << " could not be put on the disk whole (" << strWhy
            << "); some of its lines may be missing\n";
}
