// The files a run writes besides the collection's: its error log, the
// release document's temporary file, and its map. Each is opened in one
// step that refuses a link and anything but a regular file, and no file is
// ever emptied under another of its names: another process swapping them for
// links while runs start, or a hard link to a file elsewhere, never changes
// anything outside. A map that cannot be written stops the run before its
// next move, with everything moved in the map.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run/options.h"
#include "support/collections.h"
#include "support/converter_process.h"
#include "support/map_lines.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"
#include "tools/sample_collection.h"

namespace {

const char* const YES_TO_EVERY_PROMPT = "y\ny\ny\ny\n";
const std::string TIME_LINE = "\nConversion time = ";

// A name that another process could link to a file elsewhere.
TEST(OwnFiles, HardLinkedLogAndTemporaryFileLeaveTheFilesElsewhereAlone) {
  SampleCollection sample = PlanSampleCollection(200, 71);
  Collection disk(sample);
  std::map<std::string, std::string> mapOutside = {{"other.log", "another program's log\n"},
                                                   {"other.txt", "another program's text\n"}};
  for (const auto& entry : mapOutside) WriteFile(disk.Map(entry.first), entry.second);
  if (!MakeHardLink(disk.Map("other.log"), disk.Path("yrma_2.err")) ||
      !MakeHardLink(disk.Map("other.txt"), disk.Path("xtempx.txt"))) {
    GTEST_SKIP() << "this file system makes no hard links";
  }
  ArgumentRun run = RunConverterWithArguments(disk.root(), {}, "y\n");
  ASSERT_NE(std::string::npos, run.out.find(TIME_LINE)) << run.out;
  for (const auto& entry : mapOutside) EXPECT_EQ(entry.second, ReadFile(disk.Map(entry.first))) << entry.first;
  // The run wrote its own files under those names.
  EXPECT_FALSE(Exists(disk.Path("xtempx.txt")));
  bool bProblems = run.out.find(" errors detected.") != std::string::npos;
  EXPECT_EQ(bProblems, Exists(disk.Path("yrma_2.err")));
  if (bProblems) {
    EXPECT_TRUE(StartsWith(AsLines(ReadFile(disk.Path("yrma_2.err"))), "Duplicate File? : "));
  }
}

#ifndef _WIN32  // symbolic links, a file system of one's own, a file size limit

// Swaps each name for a link to a file outside and back, as fast as it can,
// while it lives.
class LinkSwapper {
 public:
  struct Swap {
    std::string name;    // the run's file
    std::string target;  // the file outside that a link points to
  };
  explicit LinkSwapper(std::vector<Swap> vSwaps) : vSwaps_(std::move(vSwaps)), thread_([this] { Loop(); }) {}
  ~LinkSwapper() {
    bStop_ = true;
    thread_.join();
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

 private:
  void Loop() {
    for (unsigned u = 0; !bStop_; ++u) {
      for (const Swap& swap : vSwaps_) {
        std::string staged = swap.name + ".staged";
        unlink(staged.c_str());
        bool bLink = u % 2 == 0;
        if (bLink) {
          if (symlink(swap.target.c_str(), staged.c_str()) != 0) continue;
        } else {
          WriteFile(staged, "");
        }
        rename(staged.c_str(), swap.name.c_str());
      }
    }
  }
  std::vector<Swap> vSwaps_;
  std::atomic<bool> bStop_{false};
  std::thread thread_;
};

TEST(OwnFiles, SwappedForLinksWhileRunsStartTheyChangeNothingOutside) {
  SampleCollection sample = PlanSampleCollection(20, 72);
  Collection disk(sample);
  const std::map<std::string, std::string> mapVictims = {{"victim.log", "the log's victim\n"},
                                                         {"victim.tmp", "the temporary file's victim\n"},
                                                         {"victim.map", "a map's victim\n"}};
  for (const auto& victim : mapVictims) WriteFile(disk.Map(victim.first), victim.second);
  int iRuns = 0, iRefused = 0;
  {
    LinkSwapper swapper({{disk.Path("yrma_2.err"), disk.Map("victim.log")},
                         {disk.Path("xtempx.txt"), disk.Map("victim.tmp")},
                         {disk.Map("m.tsv"), disk.Map("victim.map")}});
    for (; iRuns < 60; ++iRuns) {
      ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", disk.Map("m.tsv")}, YES_TO_EVERY_PROMPT);
      iRefused += run.status == EXIT_BAD_USAGE;
    }
  }
  for (const auto& victim : mapVictims) {
    EXPECT_EQ(victim.second, ReadFile(disk.Map(victim.first))) << victim.first;
    EXPECT_NE(-1, ModeOf(disk.Map(victim.first)));
  }
  EXPECT_GT(iRefused, 0) << "no run met its map as a link";
  EXPECT_LT(iRefused, iRuns) << "no run met its map as a file";
}

// ---- A map that cannot be written ---------------------------------------------------

// A tmpfs of its own, mounted while the object lives (needs root).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(int iKilobytes) : dir_(tree_.root() + "/small") {
    MakeDir(dir_);
    if (geteuid() != 0) {
      why_ = "mounting a tmpfs needs root";
      return;
    }
    std::string command = "mount -t tmpfs -o size=" + std::to_string(iKilobytes) + "k tmpfs '" + dir_ + "' 2>&1";
    mounted_ = std::system(command.c_str()) == 0;
    if (!mounted_) why_ = "tmpfs could not be mounted";
  }
  ~SmallFileSystem() {
    if (mounted_ && std::system(("umount '" + dir_ + "'").c_str()) != 0) std::perror("umount");
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  const std::string& why() const { return why_; }
  const std::string& dir() const { return dir_; }

  // Fills it up so that no more than uFree bytes are left.
  void Fill(std::size_t uFree) {
    FILE* pFile = std::fopen((dir_ + "/filler").c_str(), "wb");
    if (!pFile) return;
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), pFile) == block.size() && std::fflush(pFile) == 0) {
    }
    std::fclose(pFile);
    if (uFree > 0) truncate((dir_ + "/filler").c_str(), static_cast<off_t>(SizeOf(dir_ + "/filler") - uFree));
  }

 private:
  static long long SizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
  TempTree tree_;
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// The bytes of a map that hold the directories' moves and a few tunes', as
// a dry run plans them (in plan.map beside the collection).
std::size_t RoomForTheDirectoriesAndSomeTunes(const Collection& disk) {
  RunConverterWithArguments(disk.root(), {"--dry-run", "--map", disk.Map("plan.map")}, "");
  std::size_t uFirstTune = ReadFile(disk.Map("plan.map")).find(".sid\n");
  return uFirstTune == std::string::npos ? 0 : uFirstTune + 6000;
}

std::string StoppedBecause(const std::string& map, const std::string& reason) {
  return "yrma_2: the map " + map + " could not be written (" + reason +
         "): the run stopped before its next move; start it again with a map that can be written to finish the "
         "conversion\n";
}

TEST(MapNotWritten, FullFromTheStartEndsTheRunBeforeAnyMove) {
  SmallFileSystem small(16);
  if (!small.why().empty()) GTEST_SKIP() << small.why();
  small.Fill(0);
  Collection disk(PlanSampleCollection(50, 73));
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  const std::string map = small.dir() + "/m.tsv";
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", map}, "y\n");
  EXPECT_EQ(EXIT_SOMETHING_FAILED, run.status);
  EXPECT_EQ("yrma_2: the map " + map + " could not be written (No space left on device)\n", run.err);
  EXPECT_EQ(std::string::npos, run.out.find(TIME_LINE));
  EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
}

// Whatever the run moved is in the map: its undo gives the tree back. A
// second run with a map elsewhere finishes, and both maps, newest first,
// undo everything.
void ExpectStoppedWithEverythingInItsMap(const Collection& disk, const SampleCollection& sample,
                                         const std::map<std::string, EntryState>& mapOriginal, const ArgumentRun& run,
                                         const std::string& map, const std::string& reason) {
  EXPECT_EQ(EXIT_SOMETHING_FAILED, run.status);
  // Before the reason to stop, only the tunes whose new names were taken before them.
  std::vector<std::string> vErr = Lines(run.err);
  ASSERT_FALSE(vErr.empty());
  EXPECT_EQ(StoppedBecause(map, reason), vErr.back() + "\n");
  vErr.pop_back();
  for (const std::string& line : vErr) {
    EXPECT_TRUE(StartsWith(line, "Could not move ") && EndsWith(line, ": File exists")) << line;
  }
  EXPECT_EQ(std::string::npos, run.out.find(TIME_LINE)) << "no summary";
  std::vector<MapLine> vMoves = Moves(MapLines(map));
  bool bInWalk =
      std::any_of(vMoves.begin(), vMoves.end(), [](const MapLine& move) { return EndsWith(move.new_path, ".sid"); });
  EXPECT_TRUE(bInWalk) << "stopped in the walk";
  EXPECT_LT(vMoves.size(), Moves(MapLines(disk.Map("plan.map"))).size());

  ArgumentRun rest = RunConverterWithArguments(disk.root(), {"--map", disk.Map("rest.map")}, YES_TO_EVERY_PROMPT);
  EXPECT_NE(std::string::npos, rest.out.find(TIME_LINE)) << rest.err;
  for (const std::string& undone : {disk.Map("rest.map"), map}) {
    ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", undone}, "");
    EXPECT_EQ(EXIT_DONE, undo.status) << undo.err << undo.out.substr(0, 2000);
  }
  EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), DocumentOf(sample)));
}

TEST(MapNotWritten, FullPartWayStopsTheRunBeforeItsNextMove) {
  SmallFileSystem small(256);
  if (!small.why().empty()) GTEST_SKIP() << small.why();
  SampleCollection sample = PlanSampleCollection(300, 74);
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  std::size_t uRoom = RoomForTheDirectoriesAndSomeTunes(disk);
  ASSERT_GT(uRoom, 0u);
  small.Fill(uRoom + 4096);  // the file system counts in pages
  const std::string map = small.dir() + "/m.tsv";
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", map}, "y\n");
  ExpectStoppedWithEverythingInItsMap(disk, sample, mapOriginal, run, map, "No space left on device");
}

// The converter with a limit on the size of every file it writes, a write
// beyond it failing instead of ending the process. Its standard error comes
// back; what it prints goes nowhere.
ArgumentRun RunWithFileSizeLimit(const std::string& cwd, const std::vector<std::string>& vArgs,
                                 const std::string& input, rlim_t uLimit) {
  ArgumentRun run;
  int aiErr[2];
  if (pipe(aiErr) != 0) return run;
  std::vector<std::string> vAll = vArgs;
  std::vector<char*> argv = {const_cast<char*>(YRMA_2_BINARY)};
  for (std::string& arg : vAll) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    FILE* pIn = std::tmpfile();
    if (!pIn || std::fputs(input.c_str(), pIn) < 0 || std::fflush(pIn) != 0) _exit(125);
    std::rewind(pIn);
    FILE* pNull = std::fopen("/dev/null", "w");
    if (!pNull || dup2(fileno(pIn), 0) < 0 || dup2(fileno(pNull), 1) < 0 || dup2(aiErr[1], 2) < 0) _exit(125);
    close(aiErr[0]);
    struct rlimit limit = {uLimit, uLimit};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || chdir(cwd.c_str()) != 0) _exit(126);
    execv(YRMA_2_BINARY, argv.data());
    _exit(127);
  }
  close(aiErr[1]);
  char acBuf[4096];
  for (ssize_t iRead; (iRead = read(aiErr[0], acBuf, sizeof acBuf)) > 0;) {
    run.err.append(acBuf, static_cast<std::size_t>(iRead));
  }
  close(aiErr[0]);
  int iStatus = 0;
  if (pid > 0 && waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus)) run.status = WEXITSTATUS(iStatus);
  return run;
}

TEST(MapNotWritten, RefusedWritesStopTheRunBeforeItsNextMove) {
  SampleCollection sample = PlanSampleCollection(300, 75);
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  std::size_t uRoom = RoomForTheDirectoriesAndSomeTunes(disk);
  ASSERT_GT(uRoom, 0u);
  ArgumentRun run = RunWithFileSizeLimit(disk.root(), {"--map", disk.Map()}, "y\n", uRoom);
  EXPECT_LE(ReadFile(disk.Map()).size(), uRoom);
  ExpectStoppedWithEverythingInItsMap(disk, sample, mapOriginal, run, disk.Map(), "File too large");
}

#endif

}  // namespace
