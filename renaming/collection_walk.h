// The file pass: every file below a directory, depth first.
#pragma once

#include "services/run_state.h"

// Walks the tree below the path, extending and cutting back the buffer
// (BUFF_LEN characters) in place; records failures in the run's error log,
// and stops before the next move once the run must stop.
void TraversePath(char* szPath, RunState& run);

// Reads in flight by default: what the figures of a cold disk and a share
// show best.
constexpr int DEFAULT_JOBS = 32;
constexpr int MAX_JOBS = 64;

// The same walk, with the reading of the tunes' headers overlapped: iJobs
// reads in flight ahead of it (1: one thing at a time, without any thread).
// What it decides, moves, prints and records is the same for every iJobs.
void TraverseCollection(char* szPath, int iJobs, RunState& run);
