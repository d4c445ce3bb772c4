// Parts of the converter called inside the test process, as a run calls
// them: its console captured, the state of a run with its error log open,
// one tune renamed from a buffer as the walk hands it over.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "services/run_state.h"

// Sends std::cout, or another stream, into a string while it lives.
class CoutCapture {
 public:
  explicit CoutCapture(std::ostream& stream = std::cout) : stream_(stream), old_(stream.rdbuf(captured_.rdbuf())) {}
  ~CoutCapture() { stream_.rdbuf(old_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string Text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::ostream& stream_;
  std::streambuf* old_;
};

// The state of a run as its passes get it, its error log open as
// ./yrma_2.err while it lives.
class ScopedRun : public RunState {
 public:
  ScopedRun();
  ~ScopedRun();
  ScopedRun(const ScopedRun&) = delete;
  ScopedRun& operator=(const ScopedRun&) = delete;
  std::string LogText() const;
};

// What Change_SID_Filename did, called as the walk calls it: on a buffer of
// BUFF_LEN characters holding the path with this system's separators.
struct RenameOutcome {
  int iResult;
  std::string after;  // the caller's buffer after the call
  std::string out;    // what went to the console
  std::string err;    // what went to the standard error
};
RenameOutcome RenameAsTheWalkDoes(const std::string& posixStylePath);
