// Gives the collection's directories their long names.
#pragma once

#include "services/run_state.h"

void RenameDirectories(RunState& run);
