// Moves one SID data file to the long name made from its title.
#pragma once

// Magic of a SID header plus a terminator.
constexpr int PSID_LEN = 5;
// Where the tune title lies in a SID header; TITLE_LEN bytes long.
constexpr long TITLE_OFFSET = 22;

// 1 not a SID data file (untouched), 0 moved to its new name, -1 failed.
// Lowers the letter case of the path from its first ".d" or ".D" on.
int Change_SID_Filename(char* szPath);
