// The file pass: every file below a directory, depth first.
#pragma once

// Walks the tree below the path, extending and cutting back the buffer
// (BUFF_LEN characters) in place; records failures in the error log.
void TraversePath(char* szPath);

// Reads in flight by default: what the figures of a cold disk and a share
// show best.
constexpr int DEFAULT_JOBS = 32;
constexpr int MAX_JOBS = 64;

// The same walk, with the reading of the tunes' headers overlapped: iJobs
// reads in flight ahead of it (1: one thing at a time, without any thread).
// What it decides, moves, prints and records is the same for every iJobs.
void TraverseCollection(char* szPath, int iJobs);
