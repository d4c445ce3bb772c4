// Undoes a conversion from its map.
#pragma once

// Moves back everything the map records, newest first, without replacing
// anything, and restores the release document's fifth line. A move that
// cannot be reversed is reported and skipped. The exit status: 0 when
// everything was reversed, 1 otherwise (a map of a dry run is refused).
int UndoFromMap(const char* szMapFile);
