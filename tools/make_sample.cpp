// Writes a release 1.6 collection to try the converter on:
//   make_sample DIR [--tunes N] [--seed S]
// creates DIR/chiptree (DIR must not hold one yet) with N tunes (default
// 3000); the same N and S always give the same collection.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/sample_collection.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: make_sample DIR [--tunes N] [--seed S]\n");
  return 2;
}

// A whole decimal number, or -1.
long Number(const char* szText) {
  char* pEnd = nullptr;
  long lValue = std::strtol(szText, &pEnd, 10);
  return (*szText && *pEnd == '\0' && lValue >= 0) ? lValue : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return Usage();
  std::string strBase = argv[1];
  long lTunes = SAMPLE_DEFAULT_TUNES;
  long lSeed = SAMPLE_DEFAULT_SEED;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    long lValue = Number(argv[i + 1]);
    if (std::strcmp(argv[i], "--tunes") == 0 && lValue >= 0 && lValue <= 1000000) {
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
  return 0;
}
