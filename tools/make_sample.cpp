// Writes a release 1.6 collection to try the converter on:
//   make_sample DIR [--tunes N] [--seed S] [--playlist NAME]
// creates DIR/chiptree (DIR must not hold one yet) with N tunes (default
// 3000); the same N and S always give the same collection. With --playlist,
// DIR/NAME (which must not exist yet) gets an M3U playlist of every tune by
// its release 1.6 path from there (chiptree/games/a-f/example.dat), as a
// player beside the collection keeps one.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/sample_collection.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: make_sample DIR [--tunes N] [--seed S] [--playlist NAME]\n");
  return 2;
}

// A whole decimal number, or -1.
long Number(const char* szText) {
  char* pEnd = nullptr;
  long lValue = std::strtol(szText, &pEnd, 10);
  return (*szText && *pEnd == '\0' && lValue >= 0) ? lValue : -1;
}

// A new file with the text; false when it exists already or cannot be written.
bool WritePlaylist(const std::string& strPath, const std::string& strText) {
  std::FILE* pFile = std::fopen(strPath.c_str(), "wbx");
  if (!pFile) return false;
  bool bWritten = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
  return std::fclose(pFile) == 0 && bWritten;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return Usage();
  std::string strBase = argv[1];
  long lTunes = SAMPLE_DEFAULT_TUNES;
  long lSeed = SAMPLE_DEFAULT_SEED;
  std::string strPlaylist;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    long lValue = Number(argv[i + 1]);
    if (std::strcmp(argv[i], "--playlist") == 0 && argv[i + 1][0] != '\0' && !std::strchr(argv[i + 1], '/')) {
      strPlaylist = argv[i + 1];
    } else if (std::strcmp(argv[i], "--tunes") == 0 && lValue >= 0 && lValue <= 1000000) {
      lTunes = lValue;
    } else if (std::strcmp(argv[i], "--seed") == 0 && lValue >= 0 && lValue <= 0xFFFFFFFFL) {
      lSeed = lValue;
    } else {
      return Usage();
    }
  }
  std::error_code error;
  std::filesystem::create_directory(strBase, error);  // it may exist already
  std::string strRoot = strBase + "/chiptree";
  SampleCollection sample = PlanSampleCollection(static_cast<int>(lTunes), static_cast<unsigned>(lSeed));
  if (!WriteSampleCollection(strRoot, sample)) {
    std::fprintf(stderr, "make_sample: %s exists already or cannot be written\n", strRoot.c_str());
    return 1;
  }
  std::printf("Sample collection of %ld tunes written to %s\n", lTunes, strRoot.c_str());
  if (strPlaylist.empty()) return 0;
  std::string strList = strBase + "/" + strPlaylist;
  if (!WritePlaylist(strList, SamplePlaylist(sample, "chiptree"))) {
    std::fprintf(stderr, "make_sample: %s exists already or cannot be written\n", strList.c_str());
    return 1;
  }
  std::printf("A playlist of its tunes written to %s\n", strList.c_str());
  return 0;
}
