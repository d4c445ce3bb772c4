// Gives the collection's directories their long names.
#pragma once

#include "services/path_utils.h"

void RenameDirectories(slash_type eSlash);
