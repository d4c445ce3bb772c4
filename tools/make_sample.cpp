// Writes a small release 1.6 collection to try the converter on:
//   make_sample DIR   creates DIR/chiptree (DIR must not hold one yet).

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run/dir_names.h"

namespace {

bool MakeDir(const std::string& szPath) { return mkdir(szPath.c_str(), 0755) == 0; }

std::string Slashed(std::string szName) {
  for (char& c : szName) {
    if (c == '\\') c = '/';
  }
  return szName;
}

void WriteBytes(const std::string& szPath, const std::string& szBytes) {
  std::ofstream out(szPath, std::ios::binary);
  out << szBytes;
}

// A PSID header of 124 bytes with the title in its field, and a body.
std::string Tune(const std::string& szTitle, std::size_t uBodySize) {
  std::string szBytes = "PSID";
  szBytes += std::string("\x00\x02\x00\x7c\x10\x00\x10\x03\x00\x01\x00\x01\x00\x00\x00\x00\x00\x00", 18);
  std::string szField = szTitle.substr(0, 32);
  szField.resize(32, '\0');
  szBytes += szField;
  szBytes += std::string(70, '\0');
  for (std::size_t i = 0; i < uBodySize; ++i) szBytes += static_cast<char>((i * 7 + szTitle.size()) & 0xff);
  return szBytes;
}

// The directories of release 1.6: where each rename of the table starts.
// Returns the 1.6 location of every final name, for placing the tunes.
std::map<std::string, std::string> MakeOldDirectories(const std::string& szRoot) {
  std::map<std::string, std::string> mapOldOf;  // name after a pair -> its 1.6 location
  std::set<std::string> setDone;                // final names already placed
  bool bInVarious = false;
  for (const char* const* pp = szDir_Names; *pp; pp += 2) {
    std::string szOld = Slashed(pp[0]);
    std::string szNew = Slashed(pp[1]);
    std::string szPrefix = bInVarious ? "VARIOUS/" : "";
    if (!bInVarious && szOld.find("VARIOUS_") != std::string::npos) bInVarious = true;
    std::string szOldKey = szPrefix + szOld, szNewKey = szPrefix + szNew;
    if (mapOldOf.count(szOldKey)) {
      mapOldOf[szNewKey] = mapOldOf[szOldKey];
      continue;
    }
    if (setDone.count(szNewKey)) continue;  // the other spelling of a name already placed
    std::string szLocation = szOldKey;
    std::size_t uSlash = szOldKey.rfind('/');
    if (uSlash != std::string::npos) {
      std::string szParent = szOldKey.substr(0, uSlash);
      std::string szParentOld = mapOldOf.count(szParent) ? mapOldOf[szParent] : szParent;
      szLocation = szParentOld + szOldKey.substr(uSlash);
    }
    MakeDir(szRoot + "/" + szLocation);
    mapOldOf[szNewKey] = szLocation;
    setDone.insert(szNewKey);
  }
  return mapOldOf;
}

struct SampleTune {
  const char* szFinalDir;
  const char* szFileName;
  const char* szTitle;
};

const SampleTune TUNES[] = {
    {"GAMES/A-F", "EXAMPLE.DAT", "The Example Tune"},
    {"GAMES/A-F", "ZORBEL.DAT", "Zorbel's Return"},
    {"GAMES/A-F", "DANCE.DAT", "The Zorbel Dance"},
    {"GAMES/G-L", "KVOLDO.DAT", "Kv\xF6ldo Bl\xE5""b\xF8r"},
    {"GAMES/G-L", "loader.dat", "Loader TIME: 2:40"},
    {"GAMES/M-R", "MIVORY.DAT", "Mivory & Quandle"},
    {"GAMES/M-R", "PLUS.DAT", "Trastic+"},
    {"GAMES/S-Z", "NONAME.DAT", ""},
    {"GAMES/S-Z", "LONG.DAT", "A Title Far Too Long For Its Name"},
    {"DEMOS", "INTRO.DAT", "Intro - Part One"},
    {"DEMOS/UNKNOWN", "TUNE1.DAT", "Don't Stop"},
    {"DEMOS/UNKNOWN", "TUNE2.DAT", "Don't Stop"},
};

}  // namespace

int main(int argc, char** argv) {
  std::string szBase = argc > 1 ? argv[1] : "sample";
  MakeDir(szBase);
  std::string szRoot = szBase + "/chiptree";
  if (!MakeDir(szRoot)) {
    std::fprintf(stderr, "make_sample: %s exists already or cannot be made\n", szRoot.c_str());
    return 1;
  }
  std::map<std::string, std::string> mapOldOf = MakeOldDirectories(szRoot);
  MakeDir(szRoot + "/documnts");
  WriteBytes(szRoot + "/documnts/qx_sids.txt",
             "Quixmoor SID Collection\r\n\r\nThe collection of Commodore 64 music\r\n\r\n"
             "                                   release 1.6\r\n\r\nEnjoy the tunes.\r\n");
  std::size_t uSize = 1000;
  for (const SampleTune& tune : TUNES) {
    auto it = mapOldOf.find(tune.szFinalDir);
    std::string szDir = szRoot + "/" + (it != mapOldOf.end() ? it->second : std::string(tune.szFinalDir));
    WriteBytes(szDir + "/" + tune.szFileName, Tune(tune.szTitle, uSize));
    uSize += 1500;
  }
  std::string szGames = mapOldOf.count("GAMES") ? mapOldOf["GAMES"] : "GAMES";
  WriteBytes(szRoot + "/" + szGames + "/README.TXT", "Not a tune: left as it is.\n");
  std::printf("Sample collection written to %s\n", szRoot.c_str());
  return 0;
}
