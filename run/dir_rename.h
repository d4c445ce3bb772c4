// Gives the collection's directories their long names.
#pragma once

#include "services/path_utils.h"
#include "services/run_state.h"

void RenameDirectories(RunState& run, slash_type eSlash);
