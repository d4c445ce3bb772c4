// A release 1.6 collection made up from a seed: the directories of the rename
// table under their old names, the release document, tunes and a few other
// files; besides, a few directories and tunes named beyond ASCII and tunes
// whose titles name devices of Windows. The same tune count and seed always
// give the same collection.
#pragma once

#include <string>
#include <vector>

// One directory, as release 1.6 has it and as the rename table leaves it.
// Paths are relative to the collection's main directory, '/' between names.
struct SampleDir {
  std::string strOld;
  std::string strFinal;
};

// One file: its release 1.6 directory ("" for the main directory), the final
// name of that directory, its stored name and its bytes.
struct SampleFile {
  std::string strDir;
  std::string strFinalDir;
  std::string strName;
  std::string strBytes;
};

struct SampleCollection {
  std::vector<SampleDir> vDirs;  // parents before their children
  std::vector<SampleFile> vFiles;
};

constexpr int SAMPLE_DEFAULT_TUNES = 3000;
constexpr unsigned SAMPLE_DEFAULT_SEED = 1997;

SampleCollection PlanSampleCollection(int iTunes, unsigned uSeed);

// Creates strRoot (which must not exist yet) and everything of the collection
// below it. False on the first thing that could not be made.
bool WriteSampleCollection(const std::string& strRoot, const SampleCollection& sample);

// An M3U playlist of every tune, as a player kept it beside a collection of
// release 1.6 in the directory strRootName: #EXTM3U, then for each tune an
// #EXTINF line with its title (in UTF-8) and its path from the playlist's
// folder, strRootName/DIR/NAME, lines ended with a line feed.
std::string SamplePlaylist(const SampleCollection& sample, const std::string& strRootName);
