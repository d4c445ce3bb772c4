// The state of one run, which main owns and hands to the passes: where their
// problems go, and whether the run may make its next move.
#pragma once

#include "services/error_log.h"

// The passes ask before each move, so that a run that has to stop stops
// between two moves, each whole.
class RunStop {
 public:
  // True once an interruption asked the run to stop, or a move could not be
  // recorded in the run's map.
  bool RunMustStop() const;
  // From now on no move is made: the map cannot record them.
  void StopBeforeNextMove() { bUnrecorded_ = true; }

 private:
  bool bUnrecorded_ = false;
};

struct RunState {
  explicit RunState(ErrorLogPlace eLogPlace = LOG_IN_FILE) : log(eLogPlace) {}
  ErrorLog log;
  RunStop stop;
};
