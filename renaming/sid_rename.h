// Moves one SID data file to the long name made from its title.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "renaming/title_to_name.h"
#include "services/run_state.h"

// Magic of a SID header plus a terminator.
constexpr int PSID_LEN = 5;
// Where the tune title lies in a SID header; TITLE_LEN bytes long.
constexpr long TITLE_OFFSET = 22;

// The header up to the end of the title: all that tells a tune, in one read.
constexpr std::size_t TUNE_HEADER_LEN = TITLE_OFFSET + TITLE_LEN;

// A file that would be examined as a tune but could not be opened or read:
// nothing is known of it, and it is left as it is.
constexpr int SID_NOT_READ = -2;

// 1 not a SID data file (untouched), 0 moved to its new name, -1 failed,
// SID_NOT_READ (and *pError, when given, holds the cause).
// Lowers the letter case of the path from its first ".d" or ".D" on.
int Change_SID_Filename(char* szPath, const RunStop& stop, std::error_code* pError = nullptr);
