// Brings the lists of paths that users keep outside the collection
// (playlists, favourites, plain lists) up to date with the map of a run.
#pragma once

#include <string>
#include <vector>

// Reads the map as an undo reads it and rewrites in each list every path
// that names something the map moved; started in the main directory. Each
// list is replaced in one step and its old text kept beside it as
// FILE.before-2.0; a list with nothing to change is left alone. With
// bPreview the same report and every change are shown, and nothing is
// written. The exit status: 0 when every list was handled, 1 when one was
// not, 2 for a map that is refused (a bad line, a dry run's map).
int RelinkLists(const std::string& strMap, const std::vector<std::string>& vFiles, bool bPreview);
