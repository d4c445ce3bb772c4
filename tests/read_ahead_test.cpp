// The reads ahead of the walk change nothing of what a run does: a run with
// reads in flight prints, logs and leaves exactly what a run one tune at a
// time does, on generated collections and on trees made by hand, in a dry
// run too; a reader that meets an error leaves it to the walk to report at
// its place; a tune changed or gone between its read and its move is moved
// as it was read, or not at all, and nothing is lost.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "renaming/collection_walk.h"
#include "renaming/sid_rename.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "support/collections.h"
#include "support/converter_process.h"
#include "support/faulty_file_system.h"
#include "support/in_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"
#include "tools/sample_collection.h"

namespace {

// What the path names, whatever failed: missing then.
EntryKind KindVia(const std::string& path) {
  EntryKind eKind;
  GetEntryKind(path.c_str(), eKind);
  return eKind;
}

// Whether the layer did it; why says why not.
bool Done(const std::error_code& error, std::string& why) {
  if (error) why = error.message();
  return !error;
}

// Whether the directory holds an entry of the name in any letter case; why
// says what failed.
bool FoundNoCase(const char* szDir, const char* szName, std::string& found, std::string& why) {
  std::error_code error = FindEntryNoCase(szDir, szName, found);
  why = error.message();
  return !error;
}

// ---- Whole runs of the program --------------------------------------------------

// Everything a run shows and leaves, the time it took left out.
struct RunOutcome {
  std::string out;
  std::string err;
  int status = -1;
  std::string log;
  std::map<std::string, EntryState> tree;
  std::string map;  // the map the run wrote, when it was asked for one
};

std::string WithoutTimeLine(const std::string& text) {
  std::string kept;
  for (const std::string& line : Lines(text)) {
    if (!StartsWith(line, "Conversion time = ")) kept += line + "\n";
  }
  return kept;
}

// Every entry but a directory gets one time, so that two copies written
// one after the other compare.
void SetEveryFileTime(const std::string& root) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) continue;
#ifndef _WIN32
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
#else
    static const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(entry.path(), when);
#endif
  }
}

RunOutcome RunIn(const std::string& root, const std::vector<std::string>& vArgs) {
  ArgumentRun run = RunConverterWithArguments(root, vArgs, "y\ny\ny\ny\n");
  RunOutcome outcome;
  outcome.out = WithoutTimeLine(run.out);
  outcome.err = run.err;
  outcome.status = run.status;
  if (Exists(root + "/yrma_2.err")) outcome.log = ReadFile(root + "/yrma_2.err");
  outcome.tree = TreeState(root);
  // Written by the run itself, at its own time.
  for (const char* szWritten : {"yrma_2.err", "DOCUMENTS/qx_sids.txt", "DOCUMENTS/QX_SIDS.TXT"}) {
    auto it = outcome.tree.find(szWritten);
    if (it != outcome.tree.end()) it->second.llModified = 0;
  }
  return outcome;
}

// What a run compares by: names, kinds, contents, modes and the files' own times.
const Compared BY_FILES = {true, false, false, true, ""};

void ExpectSameOutcome(const RunOutcome& want, const RunOutcome& have) {
  EXPECT_EQ(want.status, have.status);
  EXPECT_EQ(want.out, have.out);
  EXPECT_EQ(want.err, have.err);
  EXPECT_EQ(want.log, have.log);
  EXPECT_EQ(want.map, have.map);
  EXPECT_EQ("", StateDiff(want.tree, have.tree, BY_FILES));
}

struct Plan {
  int iTunes;
  unsigned uSeed;
};

// Generated collections: the rename table's directories, duplicate titles,
// fallback names, titles that name devices, names beyond ASCII.
TEST(ReadAheadRun, EveryJobCountDoesWhatOneAtATimeDoes) {
  const Plan PLANS[] = {{40, 1}, {300, 7}, {1500, 1997}, {2500, 42}};
  for (const Plan& plan : PLANS) {
    SampleCollection sample = PlanSampleCollection(plan.iTunes, plan.uSeed);
    for (const std::vector<std::string>& vMode : {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
      SCOPED_TRACE(std::to_string(plan.iTunes) + " tunes, seed " + std::to_string(plan.uSeed) +
                   (vMode.empty() ? "" : ", dry run"));
      Collection alone(sample);
      SetEveryFileTime(alone.root());
      std::vector<std::string> vArgs = vMode;
      vArgs.insert(vArgs.end(), {"--jobs=1", "--map", alone.Map()});
      RunOutcome one = RunIn(alone.root(), vArgs);
      one.map = ReadFile(alone.Map());
      EXPECT_NE(std::string::npos, one.out.find(P("./DOCUMENTS/qx_sids.txt"))) << one.out.substr(0, 2000);
      for (const char* szJobs : {"", "3", "64"}) {
        SCOPED_TRACE(std::string("jobs ") + szJobs);
        Collection disk(sample);
        SetEveryFileTime(disk.root());
        std::vector<std::string> vMore = vMode;
        if (*szJobs) vMore.insert(vMore.end(), {"--jobs", szJobs});
        vMore.insert(vMore.end(), {"--map", disk.Map()});
        RunOutcome more = RunIn(disk.root(), vMore);
        more.map = ReadFile(disk.Map());
        ExpectSameOutcome(one, more);
      }
    }
  }
}

// A tree with what the reader could get wrong: case twins and duplicates,
// a tune whose title names a directory beside it (it goes inside), links,
// a FIFO, a path too long for the walk, tunes too short to be read whole.
void MakeAwkwardTree(const std::string& root) {
  MakeDir(root);
  Put(root + "/GAMES/ZQ.DAT", PsidBytes("Zorbel"));
  Put(root + "/GAMES/zq.dat", PsidBytes("Zorbel"));
  Put(root + "/GAMES/KWEEP.DAT", PsidBytes("ZORBEL"));
  Put(root + "/GAMES/SHORT.DAT", "PSID");
  Put(root + "/GAMES/EMPTY.DAT", "");
  Put(root + "/GAMES/NOTES.TXT", "just text");
  Put(root + "/DEMOS/Glorp.sid/INSIDE.DAT", PsidBytes("Inside"));
  Put(root + "/DEMOS/GLORP.DAT", PsidBytes("Glorp"));
  Put(root + "/DEMOS/LATER/ONE.DAT", PsidBytes("One"));
  Put(root + "/DEMOS/LATER/TWO.DAT", PsidBytes("one"));
  for (int i = 0; i < 40; ++i) {
    Put(root + "/MANY/T" + std::to_string(i) + ".DAT", PsidBytes("Many " + std::to_string(i % 7)));
  }
#ifndef _WIN32
  // A path the walk's buffer holds, with a name in it that the buffer cannot.
  std::string deep = root + "/DEEP";
  while (deep.size() - root.size() < BUFF_LEN - 40) deep += "/" + std::string(60, 'd');
  Put(deep + "/FAR.DAT", PsidBytes("Far Away"));
  Put(deep + "/" + std::string(80, 'F') + ".DAT", PsidBytes("Too Far"));
  symlink("GAMES", (root + "/LINKED").c_str());
  symlink("ZQ.DAT", (root + "/GAMES/LINK.DAT").c_str());
  mkfifo((root + "/GAMES/PIPE.DAT").c_str(), 0600);
#endif
}

TEST(ReadAheadRun, AwkwardTreeEndsTheSameWithEveryJobCount) {
  for (const char* szMode : {"", "--dry-run"}) {
    SCOPED_TRACE(*szMode ? szMode : "a run");
    TempTree temp;
    std::vector<std::string> vArgs;
    if (*szMode) vArgs.push_back(szMode);
    MakeAwkwardTree(temp.root() + "/one");
    SetEveryFileTime(temp.root() + "/one");
    std::vector<std::string> vOne = vArgs;
    vOne.push_back("--jobs=1");
    RunOutcome one = RunIn(temp.root() + "/one", vOne);
    EXPECT_NE(std::string::npos, one.out.find(P("./DEMOS/Glorp.sid/GLORP.dat"))) << one.out;
#ifndef _WIN32
    EXPECT_NE(std::string::npos, (one.log + one.out).find("Path too long")) << one.log;
#endif
    for (const char* szJobs : {"2", "32"}) {
      SCOPED_TRACE(std::string("jobs ") + szJobs);
      std::string root = temp.root() + "/jobs" + szJobs;
      MakeAwkwardTree(root);
      SetEveryFileTime(root);
      std::vector<std::string> vMore = vArgs;
      vMore.insert(vMore.end(), {"--jobs", szJobs});
      ExpectSameOutcome(one, RunIn(root, vMore));
    }
  }
}

TEST(ReadAheadRun, BadJobCountIsABadCommandLine) {
  TempTree temp;
  MakeAwkwardTree(temp.root() + "/c");
  std::map<std::string, EntryState> before = TreeState(temp.root() + "/c");
  for (const std::vector<std::string>& vArgs : std::vector<std::vector<std::string>>{
           {"--jobs"}, {"--jobs", "0"}, {"--jobs=65"}, {"--jobs", "x"}, {"--jobs", "-3"}, {"--jobs="}}) {
    SCOPED_TRACE(vArgs.back());
    ArgumentRun run = RunConverterWithArguments(temp.root() + "/c", vArgs, "y\n");
    EXPECT_EQ(2, run.status);
    EXPECT_TRUE(StartsWith(run.err, "yrma_2: --jobs needs a number from 1 to 64\n")) << run.err;
    EXPECT_EQ("", run.out);
  }
  ArgumentRun undo = RunConverterWithArguments(temp.root() + "/c", {"--jobs", "4", "--undo", "u.map"}, "");
  EXPECT_TRUE(StartsWith(undo.err, "yrma_2: --undo goes with no other option\n")) << undo.err;
  EXPECT_EQ("", StateDiff(before, TreeState(temp.root() + "/c")));
}

// ---- The walk in this process, through the tests' file systems -----------------

struct WalkOutcome {
  std::vector<std::string> vConsole;
  std::string log;
  std::map<std::string, std::string> files;
};

using TreeMaker = void (*)();

// Makes the tree in a fresh directory and walks it with iJobs reads in
// flight through the file system given (null: the disk).
WalkOutcome WalkTree(TreeMaker make, int iJobs, FileSystem* pFs) {
  TempTree temp;
  make();
  WalkOutcome outcome;
  {
    ScopedRun run;
    if (pFs) UseFileSystemForTests(pFs);
    char szPath[BUFF_LEN] = ".";
    {
      CoutCapture capture;
      TraverseCollection(szPath, iJobs, run);
      outcome.vConsole = Lines(capture.Text());
    }
    if (pFs) UseFileSystemForTests(nullptr);
    run.log.foutErrorFile.close();
    outcome.log = run.LogText();
  }
  outcome.files = Snapshot(".");
  outcome.files.erase("yrma_2.err");
  return outcome;
}

void ExpectSameWalk(const WalkOutcome& want, const WalkOutcome& have) {
  EXPECT_EQ(want.vConsole, have.vConsole);
  EXPECT_EQ(want.log, have.log);
  EXPECT_EQ(want.files, have.files);
}

void MakeFaultTree() {
  Put("A/ALPHA.DAT", PsidBytes("Alpha"));
  Put("A/DENIED.DAT", PsidBytes("Denied"));
  Put("A/BROKEN.DAT", PsidBytes("Broken"));
  Put("A/LOCKED/IN.DAT", PsidBytes("In Locked"));
  Put("A/SHUT/IN.DAT", PsidBytes("In Shut"));
  Put("A/OMEGA.DAT", PsidBytes("Omega"));
  Put("B/BETA.DAT", PsidBytes("Beta"));
  for (int i = 0; i < 30; ++i) Put("C/T" + std::to_string(i) + ".DAT", PsidBytes("Tune " + std::to_string(i)));
}

TEST(ReadAheadWalk, ReaderThatMeetsErrorsLeavesThemToTheWalkAtTheirPlace) {
  const std::vector<FsFault> FAULTS = {
      {FS_OPEN_READ, ErrnoError(EACCES), "DENIED.DAT"},
      {FS_READ, ErrnoError(EIO), "BROKEN.DAT"},
      {FS_LIST, ErrnoError(EACCES), "LOCKED"},
      {FS_OPEN_DIR, ErrnoError(EACCES), "SHUT"},
  };
  FaultyFileSystem alone(DiskFileSystem(), FAULTS);
  WalkOutcome one = WalkTree(MakeFaultTree, 1, &alone);
  std::vector<std::string> vLog = Lines(AsLines(one.log));
  ASSERT_EQ(4u, vLog.size()) << one.log;
  for (const char* szPlace : {"./A/LOCKED", "./A/SHUT", "./A/DENIED.dat", "./A/BROKEN.dat"}) {
    EXPECT_EQ(
        1, std::count_if(vLog.begin(), vLog.end(),
                         [&](const std::string& line) { return line.find(" : " + P(szPlace)) != std::string::npos; }))
        << szPlace;
  }
  EXPECT_EQ(1u, one.files.count("A/DENIED.DAT"));
  EXPECT_EQ(1u, one.files.count("A/BROKEN.DAT"));
  for (int iJobs : {2, 16}) {
    SCOPED_TRACE("jobs " + std::to_string(iJobs));
    FaultyFileSystem faulty(DiskFileSystem(), FAULTS);
    ExpectSameWalk(one, WalkTree(MakeFaultTree, iJobs, &faulty));
  }
}

// A disk that makes every open of a file wait, as a cold disk or a share
// does, and counts how many opens wait at once.
class SlowFileSystem : public FaultyFileSystem {
 public:
  SlowFileSystem() : FaultyFileSystem(DiskFileSystem(), {}) {}
  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override {
    int iNow = ++iWaiting_;
    int iMost = iMostWaiting_.load();
    while (iNow > iMost && !iMostWaiting_.compare_exchange_weak(iMost, iNow)) {
    }
    // Milliseconds: a shorter sleep is no wait at all on some systems.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --iWaiting_;
    return FaultyFileSystem::OpenRead(dir, szName, iFile);
  }
  int MostWaitingAtOnce() const { return iMostWaiting_; }

 private:
  std::atomic<int> iWaiting_{0};
  std::atomic<int> iMostWaiting_{0};
};

// Duplicate titles in a directory and across directories, fallback names.
void MakeSlowTree() {
  for (int iDir = 0; iDir < 4; ++iDir) {
    for (int i = 0; i < 30; ++i) {
      std::string title = i % 7 == 0 ? "Same Title" : "Tune " + std::to_string(i % 25);
      if (i % 11 == 0) title = "";
      Put("D" + std::to_string(iDir) + "/T" + std::to_string(i) + ".DAT", PsidBytes(title));
    }
  }
}

TEST(ReadAheadWalk, SlowReadsAreOverlappedAndEndAsOneAtATime) {
  SlowFileSystem alone;
  WalkOutcome one = WalkTree(MakeSlowTree, 1, &alone);
  EXPECT_EQ(1, alone.MostWaitingAtOnce());
  SlowFileSystem slow;
  ExpectSameWalk(one, WalkTree(MakeSlowTree, 16, &slow));
  // Reads that wait get more workers than the two of a warm cache (and the walk).
  EXPECT_GT(slow.MostWaitingAtOnce(), 3);
}

// A disk that counts the directories that the walk's own thread lists, and
// the opens of each file.
class WalkCountingFileSystem : public FaultyFileSystem {
 public:
  WalkCountingFileSystem() : FaultyFileSystem(DiskFileSystem(), {}), walk_(std::this_thread::get_id()) {}
  std::error_code List(const DirHandle& dir, ListSink& sink) override {
    if (std::this_thread::get_id() == walk_) ++iListedByTheWalk_;
    return FaultyFileSystem::List(dir, sink);
  }
  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      ++mapOpens_[JoinedPath(dir.strPath, szName)];
    }
    return FaultyFileSystem::OpenRead(dir, szName, iFile);
  }
  int ListedByTheWalk() const { return iListedByTheWalk_; }
  std::map<std::string, int> Opens() {
    std::lock_guard<std::mutex> lock(lock_);
    return mapOpens_;
  }

 private:
  std::thread::id walk_;
  std::atomic<int> iListedByTheWalk_{0};
  std::mutex lock_;
  std::map<std::string, int> mapOpens_;
};

// Two trees of the same shape side by side, so that whichever the walk takes
// first, more directories follow: tunes before, between and after
// directories, links and a FIFO that are not walked, and directories whose
// paths are one character shorter than the walk's limit and just as long.
void MakeTreeOfEveryStep() {
  for (const char* szSide : {"P", "Q"}) {
    std::string side = szSide;
    for (int i = 0; i < 4; ++i)
      Put(side + "/T" + std::to_string(i) + ".DAT", PsidBytes(side + " Tune " + std::to_string(i)));
    for (int iDir = 0; iDir < 3; ++iDir) {
      std::string dir = side + "/S" + std::to_string(iDir);
      for (int i = 0; i < 3; ++i)
        Put(dir + "/T" + std::to_string(i) + ".DAT", PsidBytes(dir + " Tune " + std::to_string(i)));
    }
#ifndef _WIN32
    symlink("S0", (side + "/LINKED").c_str());
    mkfifo((side + "/PIPE.DAT").c_str(), 0600);
    // The walk's path of a directory is "." and a separator before each name.
    std::string deep = side + "/DEEP";
    while (1 + 1 + deep.size() + 1 + 200 < BUFF_LEN) deep += "/" + std::string(60, 'd');
    std::size_t uDeep = 1 + 1 + deep.size();
    Put(deep + "/" + std::string(BUFF_LEN - 2 - uDeep, 'x') + "/BEYOND.DAT", PsidBytes("Beyond"));
    Put(deep + "/" + std::string(BUFF_LEN - 1 - uDeep, 'y') + "/BEYOND.DAT", PsidBytes("Beyond"));
    Put(deep + "/NEAR.DAT", PsidBytes(side + " Near"));
#endif
  }
}

// The reader lists every directory in the walk's turn and reads every tune
// the walk offers, once: the walk lists nothing and reads nothing again
// itself. A change to the walk's way (its order, what it leaves out, its
// limit) that the reader did not follow would stop the reader on the first
// tree, and the walk would list the second one itself.
TEST(ReadAheadWalk, ReaderFollowsTheWalkStepForStep) {
  WalkCountingFileSystem alone;
  WalkOutcome one = WalkTree(MakeTreeOfEveryStep, 1, &alone);
  EXPECT_GT(alone.ListedByTheWalk(), 8) << "without a reader the walk lists every directory itself";
#ifndef _WIN32
  EXPECT_NE(std::string::npos, one.log.find("Path too long")) << one.log;
#endif
  WalkCountingFileSystem counting;
  ExpectSameWalk(one, WalkTree(MakeTreeOfEveryStep, 4, &counting));
  EXPECT_EQ(0, counting.ListedByTheWalk());
  std::map<std::string, int> mapOpens = counting.Opens();
  EXPECT_EQ(alone.Opens().size(), mapOpens.size());
  for (const auto& open : mapOpens) EXPECT_EQ(1, open.second) << open.first;
}

// The disk, where a tune is changed by someone else right after one step.
enum Moment { AFTER_ITS_READ, BEFORE_ITS_MOVE };
enum Change { VANISHES, REWRITTEN, SWAPPED };

class ChangingFileSystem : public FaultyFileSystem {
 public:
  ChangingFileSystem(const char* szName, Moment eMoment, Change eChange)
      : FaultyFileSystem(DiskFileSystem(), {}), name_(szName), eMoment_(eMoment), eChange_(eChange) {}

  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override {
    std::error_code error = FaultyFileSystem::OpenRead(dir, szName, iFile);
    std::lock_guard<std::mutex> lock(lock_);
    if (!error && std::string(szName) == name_) mapOpen_[iFile] = JoinedPath(dir.strPath, szName);
    return error;
  }
  std::error_code Close(int iFile) override {
    std::error_code error = FaultyFileSystem::Close(iFile);
    std::lock_guard<std::mutex> lock(lock_);
    auto it = mapOpen_.find(iFile);
    if (it != mapOpen_.end() && eMoment_ == AFTER_ITS_READ) ChangeOnce(it->second);
    mapOpen_.erase(iFile);
    return error;
  }
  std::error_code RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                  const char* szTo) override {
    if (std::string(szFrom) == name_ && eMoment_ == BEFORE_ITS_MOVE) {
      std::lock_guard<std::mutex> lock(lock_);
      ChangeOnce(JoinedPath(from.strPath, szFrom));
    }
    return FaultyFileSystem::RenameNoReplace(from, szFrom, to, szTo);
  }

 private:
  void ChangeOnce(const std::string& path) {
    if (bChanged_) return;
    bChanged_ = true;
    switch (eChange_) {
      case VANISHES: AsAnotherProgram([&](std::error_code& e) { std::filesystem::remove(path, e); }); break;
      case REWRITTEN: WriteFile(path, PsidBytes("Rewritten Title")); break;
      case SWAPPED: AsAnotherProgram([&](std::error_code& e) { std::filesystem::rename("SPARE.BIN", path, e); }); break;
    }
  }

  // As another program must on Windows, it tries again for a while where
  // the system refuses for a handle still open (Wine says "Input/output
  // error"); it never throws into the run's threads that call it.
  template <typename Change>
  static void AsAnotherProgram(Change change) {
    std::error_code error;
    for (int iTry = 0; iTry < 200; ++iTry) {
      change(error);
      if (!error) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the other program's change failed: " << error.message();
  }

  std::string name_;
  Moment eMoment_;
  Change eChange_;
  std::mutex lock_;
  std::map<int, std::string> mapOpen_;
  bool bChanged_ = false;
};

void MakeChangeTree() {
  Put("SPARE.BIN", PsidBytes("Spare Title"));
  Put("D/AARDVARK.DAT", PsidBytes("Aardvark"));
  Put("D/TARGET.DAT", PsidBytes("Target Title"));
  Put("D/Rewritten_Title.sid", "already there");
  Put("D/ZEBRA.DAT", PsidBytes("Zebra"));
  for (int i = 0; i < 20; ++i) Put("E/T" + std::to_string(i) + ".DAT", PsidBytes("Later " + std::to_string(i)));
}

TEST(ReadAheadWalk, TuneChangedBetweenItsReadAndItsMoveIsMovedAsReadOrNotAtAll) {
  struct Case {
    const char* szWhat;
    Moment eMoment;
    Change eChange;
    const char* szWhere;  // where TARGET.DAT's bytes end, "" when they are gone
    const char* szBytesTitle;
  };
  const Case CASES[] = {
      {"gone after its read", AFTER_ITS_READ, VANISHES, "", ""},
      {"gone before its move", BEFORE_ITS_MOVE, VANISHES, "", ""},
      {"rewritten after its read", AFTER_ITS_READ, REWRITTEN, "D/Target_Title.sid", "Rewritten Title"},
      {"rewritten before its move", BEFORE_ITS_MOVE, REWRITTEN, "D/Target_Title.sid", "Rewritten Title"},
      {"another file in its place after its read", AFTER_ITS_READ, SWAPPED, "D/Target_Title.sid", "Spare Title"},
      {"another file in its place before its move", BEFORE_ITS_MOVE, SWAPPED, "D/Target_Title.sid", "Spare Title"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.szWhat);
    ChangingFileSystem alone("TARGET.DAT", c.eMoment, c.eChange);
    WalkOutcome one = WalkTree(MakeChangeTree, 1, &alone);
    // Decided from what was read; nothing else replaced or lost.
    EXPECT_EQ("already there", one.files.at("D/Rewritten_Title.sid"));
    EXPECT_EQ(0u, one.files.count("D/TARGET.DAT"));
    if (*c.szWhere) {
      EXPECT_EQ(PsidBytes(c.szBytesTitle), one.files.at(c.szWhere));
    } else {
      EXPECT_EQ("Duplicate File? : " + P("./D/TARGET.dat") + "\n", AsLines(one.log));
    }
    EXPECT_EQ(PsidBytes("Zebra"), one.files.at("D/Zebra.sid"));
    for (int iJobs : {2, 8}) {
      SCOPED_TRACE("jobs " + std::to_string(iJobs));
      ChangingFileSystem changing("TARGET.DAT", c.eMoment, c.eChange);
      ExpectSameWalk(one, WalkTree(MakeChangeTree, iJobs, &changing));
    }
  }
}

// Runs the work in a thread of its own and fails the whole test program when
// it has not ended in time: a walk that waits for ever must not stop the suite.
template <typename Work>
void WithinSeconds(int iSeconds, Work work) {
  std::atomic<bool> bDone{false};
  std::thread worker([&] {
    work();
    bDone = true;
  });
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
  while (!bDone && std::chrono::steady_clock::now() < tEnd) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!bDone) {
    std::fprintf(stderr, "the walk did not end within %d s\n", iSeconds);
    std::_Exit(1);
  }
  worker.join();
}

// Directories of more directories than the reader keeps listed ahead, beside
// tunes.
void MakeDeepDirectoriesAndTunes() {
  for (int iDir = 0; iDir < 6; ++iDir) {
    for (int i = 0; i < 70; ++i)
      std::filesystem::create_directories("DIR" + std::to_string(iDir) + "/S" + std::to_string(i));
  }
  for (int i = 0; i < 40; ++i) Put("T" + std::to_string(i) + ".DAT", PsidBytes("Tune " + std::to_string(i)));
}

// A walk that leaves out directories the reader listed (as a walk does that
// finds them changed) never waits for the reader: it reads what is left
// itself.
TEST(ReadAheadWalk, WalkThatSkipsWhatTheReaderListedGoesOnByItself) {
  TempTree temp;
  MakeDeepDirectoriesAndTunes();
  int iFilesRead = 0;
  bool bFileAfterASkip = false;
  WithinSeconds(60, [&] {
    ReadAheadSettings settings;
    settings.iJobs = 8;
    settings.uStartBytes = TUNE_HEADER_LEN;
    StartReadAhead(".", settings, BUFF_LEN);
    DirListing* pListing = OpenListing(".");
    ASSERT_NE(nullptr, pListing);
    bool bSkipped = false;
    while (const char* szName = NextListingName(pListing)) {
      std::string path = P("./") + szName;
      if (IsDotName(szName)) continue;
      if (KindVia(path.c_str()) == ENTRY_DIRECTORY) {
        bSkipped = true;
        continue;
      }
      bFileAfterASkip = bFileAfterASkip || bSkipped;
      FileStart file;
      std::string why;
      ASSERT_TRUE(Done(file.Open(path.c_str(), TUNE_HEADER_LEN), why)) << why;
      char acHeader[TUNE_HEADER_LEN];
      std::size_t uRead = 0;
      EXPECT_TRUE(Done(file.TakeBytes(acHeader, uRead), why)) << why;
      EXPECT_EQ(TUNE_HEADER_LEN, uRead);
      ++iFilesRead;
    }
    CloseListing(pListing);
    StopReadAhead();
  });
  EXPECT_EQ(40, iFilesRead);
  EXPECT_TRUE(bFileAfterASkip) << "the listing gave every directory after the tunes: nothing was tried";
}

#ifndef _WIN32  // a signal sent to a process of the test's own
// A disk whose read of one file does not come back for a long while, as a
// share's may; a signal cuts it short only in the thread it reaches, the
// program's own.
class HangingFileSystem : public FaultyFileSystem {
 public:
  HangingFileSystem() : FaultyFileSystem(DiskFileSystem(), {}), main_(std::this_thread::get_id()) {}
  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override {
    if (std::string(szName) != "HANG.DAT") return FaultyFileSystem::OpenRead(dir, szName, iFile);
    for (int i = 0; i < 2000; ++i) {
      if (std::this_thread::get_id() == main_ && Interrupted()) return ErrnoError(EINTR);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FaultyFileSystem::OpenRead(dir, szName, iFile);
  }

 private:
  std::thread::id main_;
};

// Ctrl+C while a reader thread waits in a read that the walk is about to
// need: the walk stops at once, whatever that thread is blocked in.
TEST(ReadAheadWalk, InterruptionWaitsForNoReadAhead) {
  TempTree temp;
  Put("A/HANG.DAT", PsidBytes("Hanging"));
  for (int i = 0; i < 40; ++i) Put("A/T" + std::to_string(i) + ".DAT", PsidBytes("Tune " + std::to_string(i)));
  for (int iJobs : {2, 32}) {
    SCOPED_TRACE("jobs " + std::to_string(iJobs));
    int aiReady[2];
    ASSERT_EQ(0, pipe(aiReady));
    pid_t pid = fork();
    if (pid == 0) {
      close(aiReady[0]);
      CatchInterruptions();
      HangingFileSystem hanging;
      {
        LayerMemory memory;  // ends while a reader's thread is still blocked in the hanging read
        UseFileSystemForTests(&hanging);
        ScopedRun run;
        char szPath[BUFF_LEN] = ".";
        ssize_t iWritten = write(aiReady[1], "r", 1);
        (void)iWritten;
        CoutCapture capture;
        TraverseCollection(szPath, iJobs, run);
      }
      _exit(Interrupted() ? 42 : 1);
    }
    close(aiReady[1]);
    char c;
    ASSERT_EQ(1, read(aiReady[0], &c, 1));
    close(aiReady[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the walk waits for HANG.DAT by now
    auto tSent = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    int iStatus = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &iStatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - tSent < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &iStatus, 0);
      ADD_FAILURE() << "the walk still waited 10 s after the interruption";
      continue;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - tSent, std::chrono::seconds(3));
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 42) << iStatus;
  }
}
#endif

// The rename pass looks its rows up in one listing of each directory.
TEST(ReadAheadWalk, LookupsInAKeptListingFindNamesThisRunGave) {
  TempTree temp;
  MakeDir("demos");
  MakeDir("GAMES");
  MakeDir("GAMES/a-f");
  KeepListings();
  std::string found;
  std::string why;
  ASSERT_TRUE(FoundNoCase(".", "DEMOS", found, why));
  EXPECT_EQ("demos", found);
  ASSERT_TRUE(Done(RenameDirectory(P("./demos").c_str(), "DEMOS_"), why)) << why;
  ASSERT_TRUE(FoundNoCase(".", "DEMOS_", found, why));
  EXPECT_EQ("DEMOS_", found);
  EXPECT_FALSE(FoundNoCase(".", "DEMOS", found, why));
  ASSERT_TRUE(FoundNoCase(P("./GAMES").c_str(), "A-F", found, why));
  ASSERT_TRUE(Done(RenameDirectory(P("./GAMES/a-f").c_str(), P("GAMES/A-F_").c_str()), why)) << why;
  ASSERT_TRUE(FoundNoCase(P("./GAMES").c_str(), "a-f_", found, why));
  EXPECT_EQ("A-F_", found);
  // Made behind the kept listings' back: they do not see it, a fresh one does.
  MakeDir("LATE");
  EXPECT_FALSE(FoundNoCase(".", "LATE", found, why));
  ReleaseKeptListings();
  EXPECT_TRUE(FoundNoCase(".", "late", found, why));
  EXPECT_EQ("LATE", found);
}

}  // namespace
