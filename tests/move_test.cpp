// Tests of a tune's move to its new name, on real files, each way that a move
// can go: a rename that never replaces anything; the copy that stands in for
// it where the target lies on another file system; and the layer's own look
// before a plain rename, where the file system refuses the no-replace flag.
// A file system that fails the rename as each case would sends every move
// down one way; the same outcomes must come out of each.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "renaming/sid_rename.h"
#include "services/path_utils.h"
#include "support/collections.h"
#include "support/faulty_file_system.h"
#include "support/in_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"

namespace {

// Whether the layer did it; why says why not.
bool Done(const std::error_code& error, std::string& why) {
  if (error) why = error.message();
  return !error;
}

struct MoveWay {
  const char* szTag;
  std::vector<FsFault> vFaults;
  bool bCopies;
};

// Names the case in the list of tests.
void PrintTo(const MoveWay& way, std::ostream* pOut) { *pOut << way.szTag; }

// The tunes that these tests move. The rename of a copy's temporary file into
// place goes through, as within one file system.
const char* const TUNE_NAMES[] = {"A.DAT", "ZORBEL.DAT", "ZQ.DAT", "ZQ.dat", "zq.dat"};

// Every tune's rename meets another file system.
std::vector<FsFault> AcrossFileSystems() {
  std::vector<FsFault> vFaults;
  for (const char* szName : TUNE_NAMES) vFaults.push_back({FS_RENAME_NO_REPLACE, ErrnoError(EXDEV), szName});
  return vFaults;
}

const MoveWay WAYS[] = {
    {"Rename", {}, false},
    {"CopyAcrossFileSystems", AcrossFileSystems(), true},
    {"RenameWithoutNoReplaceFlag", {{FS_RENAME_NO_REPLACE, ErrnoError(EINVAL)}}, false},
};

// Bigger than a block of the copy, so that a copy stopped part way would show.
const std::string BIG_BODY(200 * 1024, '\x5a');
const std::string OTHERS_TEMPORARY = ".yrma_2-0.tmp";

// True when the file is there and holds the bytes (a tune is too big to be shown when not).
bool Holds(const std::string& path, const std::string& bytes) { return Exists(path) && ReadFile(path) == bytes; }

#ifndef _WIN32
ino_t InodeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A lower limit on the size of files that this process writes, while it
// lives. A write past it fails instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t uBytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = {uBytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    pfnOld_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, pfnOld_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_;
  void (*pfnOld_)(int);
};
#endif

class TuneMove : public ::testing::TestWithParam<MoveWay> {
 protected:
  bool Copies() const { return GetParam().bCopies; }

  TempTree tree_;
  ScopedFaults faults_{GetParam().vFaults};
};

INSTANTIATE_TEST_SUITE_P(EveryWay, TuneMove, ::testing::ValuesIn(WAYS),
                         [](const ::testing::TestParamInfo<MoveWay>& info) { return std::string(info.param.szTag); });

TEST_P(TuneMove, TuneArrivesWholeWithItsModeAndTime) {
  const std::string tune = PsidBytes("Zorbel Dance", BIG_BODY);
  const auto tLongAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
  for (bool bReadOnly : {false, true}) {
    SCOPED_TRACE(bReadOnly ? "read-only" : "writable");
    const std::string dir = bReadOnly ? "RO" : "RW";
    const std::string old_path = dir + "/ZORBEL.DAT";
    const std::string new_path = dir + "/Zorbel_Dance.sid";
    Put(old_path, tune);
    // A hidden file of the temporary's name belongs to someone else.
    Put(dir + "/" + OTHERS_TEMPORARY, "not ours");
    MarkHidden(dir + "/" + OTHERS_TEMPORARY);
    std::filesystem::last_write_time(old_path, tLongAgo);
    const auto tWritten = std::filesystem::last_write_time(old_path);
    if (bReadOnly) MakeReadOnly(old_path);
#ifndef _WIN32
    const int iMode = ModeOf(old_path);
    const ino_t uInode = InodeOf(old_path);
#endif

    RenameOutcome o = RenameAsTheWalkDoes("./" + old_path);

    EXPECT_EQ(0, o.iResult);
    EXPECT_EQ(P("./" + new_path) + "\n", o.out);
    EXPECT_EQ(Sorted({OTHERS_TEMPORARY, "Zorbel_Dance.sid"}), ListNames(dir));
    EXPECT_EQ("not ours", ReadFile(dir + "/" + OTHERS_TEMPORARY));
    EXPECT_TRUE(Holds(new_path, tune));
    EXPECT_EQ(bReadOnly, IsReadOnly(new_path));
    EXPECT_EQ(tWritten, std::filesystem::last_write_time(new_path));
#ifndef _WIN32
    EXPECT_EQ(iMode, ModeOf(new_path));
    // A rename moves the file itself, with its owner and everything else it has.
    if (!Copies()) {
      EXPECT_EQ(uInode, InodeOf(new_path));
    } else {
      EXPECT_NE(uInode, InodeOf(new_path));
    }
#endif
  }
}

TEST_P(TuneMove, NewNameTakenLeavesEverythingAsItWas) {
  struct TakenCase {
    const char* szWhat;
    void (*pfnTake)(const std::string& dir);
    const char* szMovedTo;  // below the directory; null when nothing may change
  };
  const std::vector<TakenCase> cases = {
      {"the very name", [](const std::string& d) { Put(d + "/Zorbel.sid", "an older tune"); }, nullptr},
      {"the name in other letters", [](const std::string& d) { Put(d + "/ZORBEL.SID", "an older tune"); }, nullptr},
      // The move goes into the directory under the tune's old name, as the buffer holds it.
      {"a directory", [](const std::string& d) { MakeDir(d + "/zorbel.SID"); }, "zorbel.SID/A.dat"},
      {"a directory holding the old name too",
       [](const std::string& d) { Put(d + "/Zorbel.sid/a.DAT", "an older tune"); }, nullptr},
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
      {"a dangling link", [](const std::string& d) { EXPECT_EQ(0, symlink("NOWHERE", (d + "/Zorbel.sid").c_str())); },
       nullptr},
      {"a link to a directory",
       [](const std::string& d) {
         MakeDir(d + "/ELSEWHERE");
         EXPECT_EQ(0, symlink("ELSEWHERE", (d + "/Zorbel.sid").c_str()));
       },
       nullptr},
#endif
  };
  const std::string tune = PsidBytes("Zorbel", BIG_BODY);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TakenCase& c = cases[i];
    SCOPED_TRACE(c.szWhat);
    const std::string dir = "C" + std::to_string(i);
    Put(dir + "/A.DAT", tune);
    c.pfnTake(dir);
    std::map<std::string, EntryState> before = TreeState(".");

    RenameOutcome o = RenameAsTheWalkDoes("./" + dir + "/A.DAT");

    std::map<std::string, EntryState> want = before;
    if (c.szMovedTo) {
      EXPECT_EQ(0, o.iResult);
      EXPECT_EQ(P("./" + dir + "/Zorbel.sid/A.dat") + "\n", o.out);
      want.erase(dir + "/A.DAT");
      want[dir + "/" + c.szMovedTo] = FileState(tune);
    } else {
      EXPECT_EQ(-1, o.iResult);
      EXPECT_EQ("", o.out);
    }
    // Besides: nothing replaced, no temporary file left anywhere.
    EXPECT_EQ("", StateDiff(want, TreeState("."), ContentOnly()));
  }
}

// A name made by someone else after the listing was read: the layer's own
// index does not know it, and only the system's refusal keeps it.
TEST_P(TuneMove, NameThatAppearedSinceTheListingIsNotReplaced) {
  const std::string tune = PsidBytes("Zorbel", BIG_BODY);
  Put("D/A.DAT", tune);
  DirListing* pListing = OpenListing(P("./D").c_str());
  ASSERT_NE(nullptr, pListing);
  const char* szName;
  while ((szName = NextListingName(pListing)) && std::string(szName) != "A.DAT") {
  }
  ASSERT_NE(nullptr, szName);
  WriteFile("D/Zorbel.sid", "arrived since");

  RenameOutcome o = RenameAsTheWalkDoes("./D/A.DAT");
  CloseListing(pListing);

  EXPECT_EQ(-1, o.iResult);
  EXPECT_EQ("", o.out);
  EXPECT_EQ(Sorted({"A.DAT", "Zorbel.sid"}), ListNames("D"));
  EXPECT_TRUE(Holds("D/A.DAT", tune));
  EXPECT_EQ("arrived since", ReadFile("D/Zorbel.sid"));
}

#ifndef _WIN32  // names differing only in case cannot be side by side on Windows
// Moves, as the walk does, each entry that a listing of D reports, or only
// the one named wanted when that is given; gives the count moved. Tunes moved
// already give 1.
int MoveListed(const std::string& wanted) {
  DirListing* pListing = OpenListing(P("./D").c_str());
  if (!pListing) return -1;
  int iMoved = 0;
  while (const char* szName = NextListingName(pListing)) {
    if (IsDotName(szName) || (!wanted.empty() && wanted != szName)) continue;
    SCOPED_TRACE(szName);
    RenameOutcome o = RenameAsTheWalkDoes(std::string("./D/") + szName);
    EXPECT_NE(-1, o.iResult);
    iMoved += o.iResult == 0;
  }
  CloseListing(pListing);
  return iMoved;
}

// The walk lowers the buffer from the data dot on, so that ZQ.DAT is then
// asked for as ZQ.dat, the very name of another file. The move must still
// take the entry that the listing reported. ZQ.DAT goes first, whatever the
// directory's own order, so that its twin is there.
TEST_P(TuneMove, CaseTwinsReachedThroughTheLoweredPathKeepTheirOwnContent) {
  const std::map<std::string, std::string> twins = {
      {"ZQ.DAT", PsidBytes("Upper", "upper")},
      {"ZQ.dat", PsidBytes("Exact", "exact")},
      {"zq.dat", PsidBytes("Lower", "lower")},
  };
  for (const auto& twin : twins) Put("D/" + twin.first, twin.second);

  EXPECT_EQ(1, MoveListed("ZQ.DAT"));
  EXPECT_EQ(2, MoveListed(""));

  std::map<std::string, std::string> want = {
      {"D/Upper.sid", twins.at("ZQ.DAT")},
      {"D/Exact.sid", twins.at("ZQ.dat")},
      {"D/Lower.sid", twins.at("zq.dat")},
  };
  EXPECT_EQ(want, Snapshot("."));
}

// A rename writes no data, so a limit on the size of written files far below
// the tune's size does not stop it; a copy must write the tune whole, fails
// part way, and leaves no trace of itself.
TEST_P(TuneMove, TuneLargerThanTheFileSizeLimit) {
  const std::string tune = PsidBytes("Zorbel", BIG_BODY);
  Put("D/A.DAT", tune);
  RenameOutcome o;
  {
    FileSizeLimit limit(64 * 1024);
    o = RenameAsTheWalkDoes("./D/A.DAT");
  }
  if (Copies()) {
    EXPECT_EQ(-1, o.iResult);
    EXPECT_EQ("", o.out);
    EXPECT_EQ(std::vector<std::string>{"A.DAT"}, ListNames("D"));
    EXPECT_TRUE(Holds("D/A.DAT", tune));
  } else {
    EXPECT_EQ(0, o.iResult);
    EXPECT_EQ("./D/Zorbel.sid\n", o.out);
    EXPECT_EQ(std::vector<std::string>{"Zorbel.sid"}, ListNames("D"));
    EXPECT_TRUE(Holds("D/Zorbel.sid", tune));
  }
}

// ---- A target on another file system for real ----------------------------------

// A fresh directory in the shared memory file system, removed with its contents.
class ShmDir {
 public:
  ShmDir() {
    char szPattern[] = "/dev/shm/yrma_move_XXXXXX";
    if (!mkdtemp(szPattern)) return;
    // Without links on the way, which the layer never passes through.
    char* szReal = realpath(szPattern, nullptr);
    path_ = szReal ? szReal : "";
    std::free(szReal);
    if (path_.empty()) std::filesystem::remove_all(szPattern);
  }
  ~ShmDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  ShmDir(const ShmDir&) = delete;
  ShmDir& operator=(const ShmDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool OnOneDevice(const std::string& a, const std::string& b) {
  struct stat stA, stB;
  return stat(a.c_str(), &stA) == 0 && stat(b.c_str(), &stB) == 0 && stA.st_dev == stB.st_dev;
}

// A move that meets another file system for real, the one in shared memory,
// is copied; a write that fails after the first block leaves no trace of it.
TEST(TuneMoveAcross, TargetOnAnotherFileSystemGetsTheWholeTuneOrNothing) {
  TempTree tree;
  ShmDir shm;
  if (shm.path().empty()) GTEST_SKIP() << "no directory can be made in /dev/shm";
  if (OnOneDevice(shm.path(), tree.root())) GTEST_SKIP() << "/dev/shm lies on the file system of " << tree.root();
  const std::string tune = PsidBytes("Zorbel", BIG_BODY);
  struct timespec times[2] = {{978307200, 0}, {978307200, 123456789}};
  const std::string target = shm.path() + "/Zorbel.sid";
  for (bool bFails : {true, false}) {
    SCOPED_TRACE(bFails ? "the copy fails after its first block" : "the copy succeeds");
    Put("D/A.DAT", tune);
    ASSERT_EQ(0, chmod("D/A.DAT", 0640));
    ASSERT_EQ(0, utimensat(AT_FDCWD, "D/A.DAT", times, 0));
    std::vector<FsFault> vFaults;
    if (bFails) vFaults.push_back({FS_WRITE, ErrnoError(ENOSPC), "", 2});
    ScopedFaults faults(vFaults);
    std::string why;

    bool bMoved = Done(MoveFileNoReplace("./D/a.dat", target.c_str()), why);

    std::string kept = bFails ? "D/A.DAT" : target;
    EXPECT_EQ(!bFails, bMoved) << why;
    EXPECT_EQ(bFails, !why.empty());
    EXPECT_EQ(bFails ? std::vector<std::string>{"A.DAT"} : std::vector<std::string>{}, ListNames("D"));
    EXPECT_EQ(bFails ? std::vector<std::string>{} : std::vector<std::string>{"Zorbel.sid"}, ListNames(shm.path()));
    EXPECT_TRUE(Holds(kept, tune));
    EXPECT_EQ(0640, ModeOf(kept));
    struct stat st;
    ASSERT_EQ(0, lstat(kept.c_str(), &st));
    EXPECT_EQ(978307200, st.st_mtim.tv_sec);
    EXPECT_EQ(123456789, st.st_mtim.tv_nsec);
  }
}
#endif

// The disk, where another program changes the tune's old name once the copy
// across file systems is whole and before the old name is removed: it moves
// the tune away and puts another file in its place, or only moves it away.
enum OldNameChange { SWAPPED_FOR_ANOTHER, MOVED_AWAY, LEFT_ALONE };

class ChangedBeforeRemoval : public FaultyFileSystem {
 public:
  ChangedBeforeRemoval(std::vector<FsFault> vFaults, OldNameChange eChange)
      : FaultyFileSystem(DiskFileSystem(), std::move(vFaults)), eChange_(eChange) {}
  // The copy's temporary file goes into place: the source is closed by now.
  std::error_code RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                  const char* szTo) override {
    if (EndsWith(szFrom, ".tmp") && eChange_ != LEFT_ALONE && !bChanged_) {
      bChanged_ = true;
      std::filesystem::rename("D/A.DAT", "D/AWAY.DAT");
      if (eChange_ == SWAPPED_FOR_ANOTHER) Put("D/A.DAT", "another program's file");
    }
    return FaultyFileSystem::RenameNoReplace(from, szFrom, to, szTo);
  }

 private:
  OldNameChange eChange_;
  bool bChanged_ = false;
};

// The file removed is the file copied: a name that holds another file by then
// keeps it, and nothing is lost.
TEST(TuneMoveAcross, OldNameThatNoLongerHoldsTheTuneKeepsWhatItHolds) {
  const std::string tune = PsidBytes("Zorbel", BIG_BODY);
  struct Case {
    const char* szWhat;
    OldNameChange eChange;
    bool bSetAside;  // the old name can be set aside before it is checked (one file system)
    bool bMoved;
    std::map<std::string, std::string> mapLeft;  // what D holds after
  };
  const Case CASES[] = {
      {"nothing happens", LEFT_ALONE, true, true, {{"Zorbel.sid", tune}}},
      {"another file takes the name",
       SWAPPED_FOR_ANOTHER,
       true,
       false,
       {{"A.DAT", "another program's file"}, {"AWAY.DAT", tune}, {"Zorbel.sid", tune}}},
      {"another file takes the name, looked at in place",
       SWAPPED_FOR_ANOTHER,
       false,
       false,
       {{"A.DAT", "another program's file"}, {"AWAY.DAT", tune}, {"Zorbel.sid", tune}}},
      {"the tune is moved away", MOVED_AWAY, true, false, {{"AWAY.DAT", tune}, {"Zorbel.sid", tune}}},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.szWhat);
    TempTree tree;
    Put("D/A.DAT", tune);
    // Only the move itself meets another file system; setting the old name aside may be refused too.
    ChangedBeforeRemoval changing({{FS_RENAME_NO_REPLACE, ErrnoError(EXDEV), "A.DAT", c.bSetAside ? 1 : 0}}, c.eChange);
    UseFileSystemForTests(&changing);
    std::string why;
    bool bMoved = Done(MoveFileNoReplace(P("./D/A.DAT").c_str(), P("./D/Zorbel.sid").c_str()), why);
    UseFileSystemForTests(nullptr);
    EXPECT_EQ(c.bMoved, bMoved) << why;
    EXPECT_EQ(c.bMoved, why.empty()) << why;
    EXPECT_EQ("", StateDiff(c.mapLeft, Snapshot("D")));
  }
}

}  // namespace
