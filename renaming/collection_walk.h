// The file pass: every file below a directory, depth first.
#pragma once

#include "services/run_state.h"

// Walks the tree below the path, extending and cutting back the buffer
// (BUFF_LEN characters) in place; records failures in the run's error log,
// and stops before the next move once the run must stop.
void TraversePath(char* szPath, RunState& run);
