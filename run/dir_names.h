// The built-in table of old and new directory names.
#pragma once

// Pairs of old name, new name; a null old name ends the table.
extern const char* const szDir_Names[];
