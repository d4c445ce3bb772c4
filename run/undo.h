// Undoes a conversion from its map.
#pragma once

// Moves back everything the map records, every section's, newest first,
// without replacing anything, and restores the release document's fifth
// line, unless it moved an entry to a name that the document's rewrite
// would write through. A move whose old path is there and its new one not
// was never made and is counted apart; a move that cannot be reversed is
// reported and skipped. The exit status: 0 when every move made was
// reversed, 1 otherwise, 2 for a map that is refused (no map, a bad line, a
// dry run's map), which changes nothing. An interruption stops it between
// two moves.
int UndoFromMap(const char* szMapFile);
