// Tests of the file pass over a whole tree, on real files.
//
// Each test builds a tree in a fresh temporary directory, opens the error log
// in it as a run does, walks from "." and then compares the tree, the console
// lines and the log with what the walk must leave.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "renaming/collection_walk.h"
#include "services/path_utils.h"
#include "services/run_state.h"
#include "support/collections.h"
#include "support/faulty_file_system.h"
#include "support/in_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

const char* const LOG_NAME = "yrma_2.err";

std::vector<std::string> Contents(const std::map<std::string, std::string>& snapshot) {
  std::vector<std::string> v;
  for (const auto& entry : snapshot) v.push_back(entry.second);
  return Sorted(v);
}

class CollectionWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run_.log.foutErrorFile.is_open()); }

  // Walks from szStart in a buffer of BUFF_LEN characters; returns the
  // buffer afterwards and keeps the console lines.
  std::string Walk(const char* szStart = ".") {
    char path[BUFF_LEN];
    std::snprintf(path, sizeof path, "%s", szStart);
    CoutCapture capture;
    TraversePath(path, run_);
    vConsole_ = Lines(capture.Text());
    return path;
  }

  std::vector<std::string> LogLines() const { return Lines(AsLines(ReadFile(LOG_NAME))); }

  // Every regular file of the tree but the log.
  static std::map<std::string, std::string> Tree() {
    std::map<std::string, std::string> snapshot = Snapshot(".");
    snapshot.erase(LOG_NAME);
    return snapshot;
  }

  TempTree tree_;
  ScopedRun run_;  // its log opened inside tree_, so declared after it
  std::vector<std::string> vConsole_;
};

struct TreeFile {
  std::string path;  // on disk below "."
  std::string bytes;
  std::string movedTo;  // on disk below "."; empty when the file stays
  std::string console;  // the line printed for the move
};

TEST_F(CollectionWalk, DeepTreeMovesEveryTuneOnceAndNothingElse) {
  const std::vector<TreeFile> files = {
      {"ZANTREX.DAT", PsidBytes("Zantrex Overture"), "Zantrex_Overture.sid", "./Zantrex_Overture.sid"},
      {"GAMES/A-F/EXAMPLE.DAT", PsidBytes("The Example Tune"), "GAMES/A-F/Example_Tune.sid",
       "./GAMES/A-F/Example_Tune.sid"},
      {"GAMES/A-F/NOTES.DOC", "notes\r\n", "", ""},
      {"GAMES/A-F/DEEP/EMPTY.DAT", "", "", ""},
      {"GAMES/A-F/DEEP/DEEPER/BAD.DAT", "RSID" + PsidBytes("Bad").substr(4), "", ""},
      {"GAMES/A-F/DEEP/DEEPER/DEEPEST/KWEEP.DAT", PsidBytes("Kweep"), "GAMES/A-F/DEEP/DEEPER/DEEPEST/Kweep.sid",
       "./GAMES/A-F/DEEP/DEEPER/DEEPEST/Kweep.sid"},
      {"GAMES/A-F/DEEP/DEEPER/DEEPEST/readme.txt", "read me", "", ""},
      {"GAMES/G-L/GLORP.DAT", PsidBytes(""), "GAMES/G-L/Glorp.sid", "./GAMES/G-L/Glorp.sid"},
      {"GAMES/G-L/SHORT.DAT", "PSI", "", ""},
      {"DEMOS/ZORBEL", PsidBytes("Zorbel"), "", ""},
      {"DEMOS/ZORBEL.TXT", PsidBytes("Zorbel"), "", ""},
      {"DEMOS/psid.dat", "psid" + PsidBytes("Lower").substr(4), "", ""},
#ifndef _WIN32  // where it separates, no name holds a backslash
      {"DEMOS/a\\b.dat", PsidBytes(""), "DEMOS/A\\b.sid", "./DEMOS/A\\b.sid"},
#endif
      {"MUSICIANS/B/BLORVIN/ZORBEL.DAT", PsidBytes("Zorbel's Return"), "MUSICIANS/B/BLORVIN/Zorbels_Return.sid",
       "./MUSICIANS/B/BLORVIN/Zorbels_Return.sid"},
  };
  std::map<std::string, std::string> expected;
  std::vector<std::string> vExpectedConsole;
  for (const TreeFile& f : files) {
    Put(f.path, f.bytes);
    expected[f.movedTo.empty() ? f.path : f.movedTo] = f.bytes;
    if (!f.console.empty()) vExpectedConsole.push_back(P(f.console));
  }

  EXPECT_EQ(Walk(), ".");

  EXPECT_EQ(Tree(), expected);
  EXPECT_EQ(Sorted(vConsole_), Sorted(vExpectedConsole));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(run_.log.iError_Count, 0);
}

TEST_F(CollectionWalk, EmptyDirectoriesProduceNothing) {
  MakeDir("EMPTY");
  MakeDir("OUTER");
  MakeDir("OUTER/INNER");

  EXPECT_EQ(Walk(), ".");
  EXPECT_EQ(Walk(P("./OUTER/INNER").c_str()), P("./OUTER/INNER"));

  EXPECT_TRUE(vConsole_.empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(run_.log.iError_Count, 0);
  EXPECT_EQ(ListNames("."), Sorted({"EMPTY", "OUTER", LOG_NAME}));
  EXPECT_TRUE(ListNames("EMPTY").empty());
  EXPECT_EQ(ListNames("OUTER"), Sorted({"INNER"}));
}

TEST_F(CollectionWalk, StartThatIsNoDirectoryDoesNothing) {
  Put("ZANTREX.DAT", PsidBytes("Zantrex Overture"));
  for (const char* szStart : {"./ZANTREX.DAT", "./MISSING", "./MISSING/DEEPER"}) {
    SCOPED_TRACE(szStart);
    EXPECT_EQ(Walk(P(szStart).c_str()), P(szStart));
    EXPECT_TRUE(vConsole_.empty());
  }
  EXPECT_EQ(ReadFile("ZANTREX.DAT"), PsidBytes("Zantrex Overture"));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(run_.log.iError_Count, 0);
}

TEST_F(CollectionWalk, SameNameTwiceRecordsTheSecondWithItsFullPath) {
  struct Pair {
    std::string dir;
    std::string first, firstTitle;
    std::string second, secondTitle;
    std::string newName;
  };
  const std::vector<Pair> pairs = {
      {"BLORVIN/SUB", "ZANTREX.DAT", "Zantrex", "Zantrex2.Dat", "Zantrex", "Zantrex.sid"},
      // Names that differ in letter case collide as well.
      {"QUANDLE", "Z1.DAT", "Zorbel", "Z2.DAT", "ZORBEL", ""},
  };
  for (const Pair& p : pairs) {
    Put(p.dir + "/" + p.first, PsidBytes(p.firstTitle, "first"));
    Put(p.dir + "/" + p.second, PsidBytes(p.secondTitle, "second"));
  }

  EXPECT_EQ(Walk(), ".");

  std::vector<std::string> vExpectedLog;
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.dir);
    std::vector<std::string> vNames = ListNames(p.dir);
    ASSERT_EQ(vNames.size(), 2u);
    // Which one came first depends on the directory's own order.
    std::string moved, stayed;
    for (const std::string& name : vNames) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sid") == 0) {
        moved = name;
      } else {
        stayed = name;
      }
    }
    ASSERT_FALSE(moved.empty());
    ASSERT_TRUE(stayed == p.first || stayed == p.second) << stayed;
    if (!p.newName.empty()) {
      EXPECT_EQ(moved, p.newName);
    }
    bool bFirstStayed = stayed == p.first;
    const std::string first = PsidBytes(p.firstTitle, "first");
    const std::string second = PsidBytes(p.secondTitle, "second");
    EXPECT_EQ(ReadFile(p.dir + "/" + stayed), bFirstStayed ? first : second);
    EXPECT_EQ(ReadFile(p.dir + "/" + moved), bFirstStayed ? second : first);
    // The recorded path is lowered from the dot of the extension on.
    std::string lowered = stayed.substr(0, stayed.size() - 3) + "dat";
    vExpectedLog.push_back("Duplicate File? : " + P("./" + p.dir + "/" + lowered));
  }
  EXPECT_EQ(Sorted(LogLines()), Sorted(vExpectedLog));
  EXPECT_EQ(run_.log.iError_Count, 2);
  EXPECT_EQ(vConsole_.size(), 2u);
}

#ifndef _WIN32  // names differing only in case cannot be side by side on Windows
TEST_F(CollectionWalk, TunesInADirectoryWithDotCapitalStayInIt) {
  const std::string first = PsidBytes("Zorbel Dance");
  const std::string deeper = PsidBytes("Kweep");
  const std::string sibling = PsidBytes("Quandle");
  Put("Tunes.Demo/readme.txt", "read me");
  Put("Tunes.Demo/ZORBEL.DAT", first);
  Put("Tunes.Demo/SUB/KWEEP.DAT", deeper);
  // A directory whose stored name is the lowered spelling of the other one.
  Put("Tunes.demo/QUANDLE.DAT", sibling);

  EXPECT_EQ(Walk(), ".");

  EXPECT_EQ(ListNames("."), Sorted({"Tunes.Demo", "Tunes.demo", LOG_NAME}));
  std::map<std::string, std::string> expected = {
      {"Tunes.Demo/readme.txt", "read me"},
      {"Tunes.Demo/Zorbel_Dance.sid", first},
      {"Tunes.Demo/SUB/Kweep.sid", deeper},
      {"Tunes.demo/Quandle.sid", sibling},
  };
  EXPECT_EQ(Tree(), expected);
  EXPECT_EQ(Sorted(vConsole_),
            Sorted({"./Tunes.demo/Zorbel_Dance.sid", "./Tunes.demo/sub/Kweep.sid", "./Tunes.demo/Quandle.sid"}));
  EXPECT_TRUE(LogLines().empty());
}
#endif

TEST_F(CollectionWalk, DirectoryThatCannotBeListedIsRecordedAndTheRestConverted) {
  // Two directories of the name that the listing refuses, at different depths.
  Put("GAMES/LOCKED/ZANTREX.DAT", PsidBytes("Zantrex Overture"));
  Put("GAMES/LOCKED/SUB/KWEEP.DAT", PsidBytes("Kweep"));
  Put("GAMES/OPEN/ZORBEL.DAT", PsidBytes("Zorbel"));
  Put("LOCKED/GLORP.DAT", PsidBytes("Glorp"));
  Put("QUANDLE.DAT", PsidBytes("Quandle"));
  std::map<std::string, std::string> expected = Tree();
  expected.erase("GAMES/OPEN/ZORBEL.DAT");
  expected["GAMES/OPEN/Zorbel.sid"] = PsidBytes("Zorbel");
  expected.erase("QUANDLE.DAT");
  expected["Quandle.sid"] = PsidBytes("Quandle");
  ScopedFaults faults({{FS_LIST, ErrnoError(EACCES), "LOCKED"}});

  EXPECT_EQ(Walk(), ".");

  EXPECT_EQ(Tree(), expected);
  EXPECT_EQ(Sorted(vConsole_), Sorted({P("./GAMES/OPEN/Zorbel.sid"), P("./Quandle.sid")}));
  EXPECT_EQ(Sorted(LogLines()),
            Sorted({"Directory not read : " + P("./GAMES/LOCKED"), "Directory not read : " + P("./LOCKED")}));
  EXPECT_EQ(run_.log.iError_Count, 2);
}

TEST_F(CollectionWalk, HiddenEntriesAreNeverVisited) {
  Put(".hidden/ZANTREX.DAT", PsidBytes("Zantrex Overture"));
  Put(".hidden/SUB/KWEEP.DAT", PsidBytes("Kweep"));
  Put(".X.DAT", PsidBytes("Hidden Tune"));
  Put("VISIBLE/.Y.DAT", PsidBytes("Hidden Too"));
  Put("VISIBLE/ZORBEL.DAT", PsidBytes("Zorbel"));
  for (const char* szHidden : {".hidden", ".X.DAT", "VISIBLE/.Y.DAT"}) MarkHidden(szHidden);
  std::map<std::string, std::string> expected = Tree();
  expected.erase("VISIBLE/ZORBEL.DAT");
  expected["VISIBLE/Zorbel.sid"] = PsidBytes("Zorbel");

  EXPECT_EQ(Walk(), ".");

  EXPECT_EQ(Tree(), expected);
  EXPECT_EQ(vConsole_, std::vector<std::string>{P("./VISIBLE/Zorbel.sid")});
  EXPECT_TRUE(LogLines().empty());
}

#ifndef _WIN32  // links, FIFOs, paths beyond 260 characters and names differing only in case
TEST_F(CollectionWalk, LinksAreNeitherFollowedNorMoved) {
  std::string outside = tree_.root() + "_outside";
  std::filesystem::create_directories(outside + "/SUB");
  WriteFile(outside + "/TARGET.DAT", PsidBytes("Outside Tune"));
  WriteFile(outside + "/SUB/OTHER.DAT", PsidBytes("Other Tune"));
  std::map<std::string, std::string> outsideBefore = Snapshot(outside);
  Put("REAL/ZANTREX.DAT", PsidBytes("Zantrex Overture"));
  const std::vector<std::pair<std::string, std::string>> links = {
      {"LOOP", ".."},
      {"REAL/UP", ".."},
      {"REAL/SELF", "."},
      {"OUTSIDE", outside},
      {"LINK.DAT", outside + "/TARGET.DAT"},
      {"REAL/DANGLING.DAT", "NOWHERE.DAT"},
  };
  for (const auto& link : links) ASSERT_EQ(symlink(link.second.c_str(), link.first.c_str()), 0) << link.first;

  EXPECT_EQ(Walk(), ".");

  EXPECT_EQ(Snapshot(outside), outsideBefore);
  for (const auto& link : links) {
    SCOPED_TRACE(link.first);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link.first, ec)));
    EXPECT_EQ(std::filesystem::read_symlink(link.first, ec).string(), link.second);
  }
  EXPECT_EQ(ListNames("REAL"), Sorted({"DANGLING.DAT", "SELF", "UP", "Zantrex_Overture.sid"}));
  EXPECT_EQ(vConsole_, std::vector<std::string>{"./REAL/Zantrex_Overture.sid"});
  EXPECT_TRUE(LogLines().empty());
  std::filesystem::remove_all(outside);
}

// Walks from "." in a child process that an alarm ends, so that a walk that
// blocks fails the test instead of hanging it. The exit status is the count
// of recorded problems.
int WalkInChild(RunState& run) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    char path[BUFF_LEN] = ".";
    CoutCapture capture;
    TraversePath(path, run);
    _exit(std::strcmp(path, ".") == 0 ? run.log.iError_Count : 100);
  }
  int iStatus = 0;
  if (pid < 0 || waitpid(pid, &iStatus, 0) != pid) return -1;
  return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

TEST_F(CollectionWalk, FifoNamedLikeATuneDoesNotStopTheWalk) {
  MakeDir("SUB");
  ASSERT_EQ(mkfifo("X.DAT", 0644), 0);
  ASSERT_EQ(mkfifo("SUB/Y.DAT", 0644), 0);
  Put("SUB/ZANTREX.DAT", PsidBytes("Zantrex Overture"));
  Put("ZORBEL.DAT", PsidBytes("Zorbel"));

  EXPECT_EQ(WalkInChild(run_), 0);

  struct stat st;
  ASSERT_EQ(lstat("X.DAT", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat("SUB/Y.DAT", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(ListNames("SUB"), Sorted({"Y.DAT", "Zantrex_Overture.sid"}));
  EXPECT_EQ(ListNames("."), Sorted({"SUB", "X.DAT", "Zorbel.sid", LOG_NAME}));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(CollectionWalk, PathTooLongIsRecordedAndNotVisited) {
  // Five directories of 200 characters: "." and 5 * 201 make 1006.
  std::string deep = ".";
  std::string level2;
  for (int i = 0; i < 5; ++i) {
    deep += "/" + std::string(200, static_cast<char>('A' + i));
    if (i == 1) level2 = deep;
  }
  ASSERT_EQ(deep.size(), 1006u);
  std::filesystem::create_directories(deep);
  Put(level2 + "/MID.DAT", PsidBytes("Zorbel"));
  // 1006 + 1 + 16 = 1023 characters fit, old name and new one.
  Put(deep + "/ABCDEFGHIJKL.DAT", PsidBytes(""));
  // The old name fits, the new one (1006 + 1 + 21) would not.
  Put(deep + "/ABC.DAT", PsidBytes("Longer Title Here"));
  // One more character does not fit: neither a file nor a directory.
  Put(deep + "/ABCDEFGHIJKLM.DAT", PsidBytes(""));
  MakeDir(deep + "/ABCDEFGHIJKLMNOPQ");
  std::map<std::string, std::string> before = Tree();

  // Bytes behind the buffer that no write may reach.
  std::vector<char> vBuffer(BUFF_LEN + 64, '~');
  std::strcpy(vBuffer.data(), ".");
  CoutCapture capture;
  TraversePath(vBuffer.data(), run_);
  std::string out = capture.Text();

  EXPECT_STREQ(vBuffer.data(), ".");
  EXPECT_TRUE(std::all_of(vBuffer.begin() + BUFF_LEN, vBuffer.end(), [](char c) { return c == '~'; }));
  EXPECT_EQ(Sorted(Lines(out)), Sorted({level2 + "/Zorbel.sid", deep + "/Abcdefghijkl.sid"}));
  EXPECT_EQ(Sorted(LogLines()),
            Sorted({"Duplicate File? : " + deep + "/ABC.dat", "Path too long : " + deep, "Path too long : " + deep}));
  EXPECT_EQ(run_.log.iError_Count, 3);
  std::map<std::string, std::string> expected = before;
  expected.erase(level2.substr(2) + "/MID.DAT");
  expected[level2.substr(2) + "/Zorbel.sid"] = PsidBytes("Zorbel");
  expected.erase(deep.substr(2) + "/ABCDEFGHIJKL.DAT");
  expected[deep.substr(2) + "/Abcdefghijkl.sid"] = PsidBytes("");
  EXPECT_EQ(Tree(), expected);
}

TEST_F(CollectionWalk, NamesDifferingOnlyInCaseKeepTheirOwnContent) {
  const std::string upper = PsidBytes("Alpha", "upper body");
  const std::string lower = PsidBytes("Beta", "lower body");
  const std::string plain = PsidBytes("", "plain body");
  Put("D/ZQ.DAT", upper);
  Put("D/zq.dat", lower);
  // The same pair without titles: the fallback names collide.
  Put("E/ZQ.DAT", plain + "E1");
  Put("E/zq.dat", plain + "E2");

  EXPECT_EQ(Walk(), ".");

  std::map<std::string, std::string> after = Tree();
  EXPECT_EQ(after.count("D/Alpha.sid") ? after["D/Alpha.sid"] : "", upper);
  EXPECT_EQ(after.count("D/Beta.sid") ? after["D/Beta.sid"] : "", lower);
  EXPECT_EQ(ListNames("D"), Sorted({"Alpha.sid", "Beta.sid"}));
  // Only one of the untitled pair gets the fallback name; the other stays.
  std::vector<std::string> vE = ListNames("E");
  ASSERT_EQ(vE.size(), 2u);
  ASSERT_EQ(std::count(vE.begin(), vE.end(), "Zq.sid"), 1) << vE[0] << " " << vE[1];
  std::string stayed = vE[0] == "Zq.sid" ? vE[1] : vE[0];
  ASSERT_TRUE(stayed == "ZQ.DAT" || stayed == "zq.dat") << stayed;
  bool bUpperStayed = stayed == "ZQ.DAT";
  EXPECT_EQ(after["E/" + stayed], plain + (bUpperStayed ? "E1" : "E2"));
  EXPECT_EQ(after["E/Zq.sid"], plain + (bUpperStayed ? "E2" : "E1"));
  EXPECT_EQ(LogLines(),
            std::vector<std::string>{std::string("Duplicate File? : ./E/") + (bUpperStayed ? "ZQ.dat" : "zq.dat")});
  EXPECT_EQ(Contents(after), Sorted({upper, lower, plain + "E1", plain + "E2"}));
  EXPECT_EQ(run_.log.iError_Count, 1);
}
#endif

TEST_F(CollectionWalk, MixedTreeLosesNoContent) {
  // A generated collection: titles drawn from a small pool so that names
  // collide, files that are no tunes, pairs that differ only in case.
  const char* const titles[] = {"Zorbel Dance", "Quandle",      "", "The Mivory",       "Kweep & Blorvin",
                                "Trastic+",     "ZORBEL DANCE", "", "Glorp TIME: 1:00", "Zobo's Return"};
  const char* const dirs[] = {"GAMES/A-F",  "GAMES/G-L",      "GAMES/G-L/MORE",      "DEMOS",
                              "Tunes.Demo", "Tunes.Demo/SUB", "MUSICIANS/B/BLORVIN", "MUSICIANS/Z"};
  unsigned uSeed = 12345;
  auto next = [&uSeed]() {
    uSeed = uSeed * 1103515245u + 12345u;
    return (uSeed >> 16) & 0x7fff;
  };
  int iTunes = 0;
  std::map<std::string, std::string> nonTunes;
  int iSerial = 0;
  for (const char* dir : dirs) {
    for (int i = 0; i < 30; ++i) {
      char name[32];
      std::string body = "body " + std::to_string(iSerial++);
      std::string bytes;
      unsigned uKind = next() % 10;
      if (uKind < 6) {
        std::snprintf(name, sizeof name, "T%02d.DAT", i);
        bytes = PsidBytes(titles[next() % 10], body);
        ++iTunes;
      } else if (uKind == 6) {
#ifdef _WIN32
        // Two tunes whose fallbacks differ: one name in two letter cases is one file there.
        std::snprintf(name, sizeof name, "u%02d.dat", i);
#else
        // Two tunes whose names differ only in case; their fallbacks collide.
        std::snprintf(name, sizeof name, "t%02d.dat", i);
#endif
        Put(std::string(dir) + "/" + name, PsidBytes(titles[next() % 10], body + " small"));
        std::snprintf(name, sizeof name, "T%02d.DAT", i);
        bytes = PsidBytes(titles[next() % 10], body);
        iTunes += 2;
      } else if (uKind == 7) {
        std::snprintf(name, sizeof name, "N%02d.DAT", i);
        bytes = "RSID" + body;
      } else if (uKind == 8) {
        std::snprintf(name, sizeof name, "README%02d.TXT", i);
        bytes = body;
      } else {
        std::snprintf(name, sizeof name, "E%02d.DAT", i);
        bytes = "PSI";
      }
      std::string path = std::string(dir) + "/" + name;
      Put(path, bytes);
      if (bytes.compare(0, 4, "PSID") != 0) nonTunes[path] = bytes;
    }
  }
  Put(".hidden/T00.DAT", PsidBytes("Hidden"));
  MarkHidden(".hidden");
  std::map<std::string, std::string> before = Tree();

  EXPECT_EQ(Walk(), ".");

  std::map<std::string, std::string> after = Tree();
  EXPECT_EQ(Contents(after), Contents(before));
  for (const auto& entry : nonTunes) {
    SCOPED_TRACE(entry.first);
    ASSERT_TRUE(after.count(entry.first));
    EXPECT_EQ(after[entry.first], entry.second);
  }
  EXPECT_EQ(after[".hidden/T00.DAT"], PsidBytes("Hidden"));
  // Every tune was either moved (one console line) or recorded (one log line).
  int iStayed = 0;
  for (const auto& entry : after) {
    bool bTune = entry.second.compare(0, 4, "PSID") == 0;
    bool bSid = entry.first.size() > 4 && entry.first.compare(entry.first.size() - 4, 4, ".sid") == 0;
    if (bTune && !bSid && entry.first != ".hidden/T00.DAT") ++iStayed;
  }
  EXPECT_EQ(static_cast<int>(vConsole_.size()) + iStayed, iTunes);
  EXPECT_EQ(static_cast<int>(LogLines().size()), iStayed);
  EXPECT_EQ(run_.log.iError_Count, iStayed);
  EXPECT_GT(iStayed, 0);
  EXPECT_GT(static_cast<int>(vConsole_.size()), 0);
  std::vector<std::string> vTop = ListNames(".");
  EXPECT_EQ(std::count(vTop.begin(), vTop.end(), "Tunes.demo"), 0);
}

}  // namespace
