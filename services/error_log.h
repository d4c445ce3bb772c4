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
#include <sstream>
#include <string>

#include "platform/platform.h"

// The log's name in the main directory.
extern const char* const ERROR_LOG_NAME;

// Writes "message : detail" and a line feed while the stream takes lines,
// then counts the problem, written or not.
void RecordError(std::ostream& fout, const char* szMessage, const char* szDetail, int& iCount);

// What became of the log.
struct ErrorLogState {
  bool bWhole = true;  // it holds every line recorded, on the disk as far as the run can tell
  int iLinesHeld = 0;  // the lines it holds
};

// Where a log keeps its lines: in its file, or, for a run that changes
// nothing, in memory, to be shown at the run's end.
enum ErrorLogPlace { LOG_IN_FILE, LOG_IN_MEMORY };

class ErrorLog {
 public:
  explicit ErrorLog(ErrorLogPlace ePlace = LOG_IN_FILE) : ePlace_(ePlace) {}
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Opens foutErrorFile on the log, empty. When it cannot be opened, the
  // standard error says so at once.
  void Open();
  // Records one problem, its detail escaped as EscapedForLine escapes a
  // path, so that it is one line. A line that the log does not take goes to
  // the standard error.
  void Record(const char* szMessage, const char* szDetail);
  // Closes the log once the passes are done; a close that fails leaves it
  // not whole.
  void Close();
  // After the run: removes the log when nothing was recorded, otherwise puts
  // it on the disk, so that what it lists outlasts a power cut.
  void KeepOrRemove();

  const ErrorLogState& State() const { return state_; }
  // What a log kept in memory holds.
  std::string KeptLines() const { return kept_.str(); }

  TextOutputFile foutErrorFile;  // the log's stream on its file
  int iError_Count = 0;          // the problems recorded, written or not

 private:
  std::ostream& Stream();
  std::string WhyRefused() const;
  // The log takes no more lines: said at once, with what it holds.
  void TellRefused(const std::string& strWhy);
  // The lines were written, but the system could not say that they are kept.
  void TellMayLackLines(const std::string& strWhy);

  ErrorLogPlace ePlace_;
  std::ostringstream kept_;
  ErrorLogState state_;
};
