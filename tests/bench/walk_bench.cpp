// Benchmark of the file pass, run by hand (never by CTest):
//   walk_bench [WORK_DIR]
// Generates collections of tunes of 1 to 12 KiB, converts each one with the
// walk and prints tunes per second and the peak resident memory.
//   walk_bench --make DIR N PER_DIR   only writes a collection (for strace).

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "platform/platform.h"
#include "renaming/collection_walk.h"
#include "services/path_utils.h"
#include "services/run_state.h"

namespace {

std::string TuneBytes(std::mt19937& rng, int iIndex) {
  std::string szBytes = "PSID";
  szBytes += std::string(18, '\x01');
  char szTitle[33];
  std::snprintf(szTitle, sizeof szTitle, "The Tune Number %d", iIndex);
  std::string szField = szTitle;
  szField.resize(32, '\0');
  szBytes += szField;
  std::size_t uSize = 1024 + rng() % (11 * 1024);
  szBytes.resize(uSize, static_cast<char>(iIndex));
  return szBytes;
}

// N tunes, PER_DIR to a directory, below DIR.
void MakeCollection(const std::string& szDir, int iTunes, int iPerDir) {
  std::mt19937 rng(1997);
  mkdir(szDir.c_str(), 0755);
  for (int i = 0; i < iTunes; ++i) {
    std::string szSub = szDir + "/D" + std::to_string(i / iPerDir);
    if (i % iPerDir == 0) mkdir(szSub.c_str(), 0755);
    char szName[16];
    std::snprintf(szName, sizeof szName, "T%06d.DAT", i);
    std::ofstream(szSub + "/" + szName, std::ios::binary) << TuneBytes(rng, i);
  }
}

long PeakResidentKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void RunOne(const std::string& szWork, const char* szLabel, int iTunes, int iPerDir) {
  std::string szDir = szWork + "/" + szLabel;
  MakeCollection(szDir, iTunes, iPerDir);
  if (chdir(szDir.c_str()) != 0) return;
  LayerMemory memory;  // each collection's own
  RunState run;
  OpenTextOutput(run.log.foutErrorFile, "../bench.err");
  std::ofstream foutNull("/dev/null");
  std::streambuf* pConsole = std::cout.rdbuf(foutNull.rdbuf());  // the progress lines would dominate
  auto tStart = std::chrono::steady_clock::now();
  char szPath[BUFF_LEN] = ".";
  TraversePath(szPath, run);
  std::cout.flush();
  double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
  run.log.foutErrorFile.close();
  std::cout.rdbuf(pConsole);
  std::fprintf(stderr, "%-22s %6d tunes %8.3f s %9.0f tunes/s  errors %d  peak RSS %ld KiB\n", szLabel, iTunes,
               dSeconds, iTunes / dSeconds, run.log.iError_Count, PeakResidentKiB());
  if (chdir(szWork.c_str()) != 0) return;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make") == 0) {
    MakeCollection(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    return 0;
  }
  char szTemplate[] = "/tmp/yrma_bench_XXXXXX";
  std::string szWork = argc > 1 ? argv[1] : (mkdtemp(szTemplate) ? szTemplate : ".");
  mkdir(szWork.c_str(), 0755);
  std::fprintf(stderr, "working in %s (remove it afterwards)\n", szWork.c_str());
  RunOne(szWork, "2000_in_one_dir", 2000, 2000);
  RunOne(szWork, "20000_in_200_dirs", 20000, 100);
  RunOne(szWork, "20000_in_one_dir", 20000, 20000);
  return 0;
}
