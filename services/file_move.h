// Moving a file to its new name.
#pragma once

#include <string>

#include "services/run_state.h"

// Moves the source to the target without replacing anything, or, when that
// cannot be done (the target is a directory), to the fallback path that
// AppendSourceToDest makes: into the target under the source's base name.
// Prints the path of the file's new name. 0 when moved; any other value
// leaves the source whole where it was: 2 when neither name could be taken,
// and the standard error then says which target was refused and why, unless
// the run must stop.
int FileMove(const char* szSource, const char* szDest, const RunStop& stop);

// Joins the target and the source's base name with one separator into szOut
// (iOutSize characters). False, with szOut empty, when the result does not fit.
bool AppendSourceToDest(const char* szSource, const char* szDest, char* szOut, int iOutSize);

// One line on the standard error for a tune left where it was, as the
// directory pass says it: "Could not move OLD to NEW: WHY"; without a new
// name when none could be made. Nothing once the run must stop: a move that
// the map could not record first was refused, and the run says why at its end.
void ReportNotMoved(const char* szSource, const char* szTarget, const std::string& strWhy, const RunStop& stop);
