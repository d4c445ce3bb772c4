// Whether a run may make its next move. The passes ask before each one, so
// that a run that has to stop stops between two moves, each whole.
#pragma once

// True once an interruption asked the run to stop, or a move could not be
// recorded in the run's map.
bool RunMustStop();
// From now on no move is made: the map cannot record them.
void StopBeforeNextMove();
