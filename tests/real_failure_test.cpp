// Runs of the real converter on file systems that really fail: a collection
// on a read-only mount, one on a full disk, and directories and tunes that
// the user may not read; and by a user who may start no threads. Every problem is counted and can be found with its
// cause in the log or on the standard error, and once the cause is gone a
// run without it leaves the tree of a clean run.

#include <gtest/gtest.h>

#ifdef __linux__
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/collections.h"
#include "support/converter_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

const char* const FIRST_RUN = "y\n";
// A converted collection fails the sentinel and release checks: both are answered.
const char* const LATER_RUN = "y\ny\ny\n";
const std::string DOCUMENT =
    "Quixmoor SID Collection (YRMA)\r\n\r\nCommodore 64 music\r\n\r\n                                   release "
    "1.6\r\n";

// A small collection of release 1.6 in root/chiptree, and that path.
std::string PutCollection(const std::string& root) {
  const std::string mainDir = root + "/chiptree";
  Put(mainDir + "/documnts/qx_sids.txt", DOCUMENT);
  MakeDir(mainDir + "/TERVASK");
  Put(mainDir + "/games/a-f/ZORBEL.DAT", PsidBytes("Zorbel Dance"));
  Put(mainDir + "/games/a-f/QUANDLE.DAT", PsidBytes("Quandle Hymn"));
  return mainDir;
}

// What a run leaves of the tree: its files and its directories.
struct TreeSeen {
  std::map<std::string, std::string> mapFiles;
  std::set<std::string> setDirs;
  bool operator==(const TreeSeen& other) const { return mapFiles == other.mapFiles && setDirs == other.setDirs; }
};

TreeSeen Seen(const std::string& mainDir) { return {Snapshot(mainDir), Directories(mainDir)}; }

// The tree that a run leaves where nothing fails, with the same files as dir gets.
TreeSeen CleanTree(void (*pfnAdd)(const std::string&) = nullptr) {
  TempTree tree;
  std::string mainDir = PutCollection(tree.root());
  if (pfnAdd) pfnAdd(mainDir);
  ArgumentRun run = RunConverterWithArguments(mainDir, {}, FIRST_RUN);
  EXPECT_EQ("", run.err);
  EXPECT_NE(std::string::npos, run.out.find("Conversion was successful!")) << run.out;
  return Seen(mainDir);
}

// The lines of the standard error that have the form of the log's, "message : detail".
std::vector<std::string> LogLines(const std::vector<std::string>& vLines) {
  std::vector<std::string> vLog;
  for (const std::string& line : vLines) {
    if (line.find(" : ") != std::string::npos && !StartsWith(line, "yrma_2: ")) vLog.push_back(line);
  }
  return vLog;
}

std::vector<std::string> LinesStarting(const std::vector<std::string>& vLines, const std::string& start) {
  std::vector<std::string> vFound;
  for (const std::string& line : vLines) {
    if (StartsWith(line, start)) vFound.push_back(line);
  }
  return vFound;
}

// The last line of the output: the summary's outcome.
std::string Outcome(const std::string& out) {
  std::vector<std::string> vLines = Lines(out);
  return vLines.empty() ? "" : vLines.back();
}

// A file system mounted by a command while the object lives (needs root).
class Mount {
 public:
  explicit Mount(const std::string& dir) : dir_(dir) {
    if (geteuid() != 0) why_ = "mounting needs root";
  }
  ~Mount() {
    if (mounted_ && std::system(("umount '" + dir_ + "'").c_str()) != 0) std::perror("umount");
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  // Runs the commands in turn; false, and why() says which failed, when one did.
  bool Run(const std::vector<std::string>& vCommands) {
    if (!why_.empty()) return false;
    for (const std::string& command : vCommands) {
      if (std::system((command + " 2>&1").c_str()) != 0) {
        why_ = "\"" + command + "\" failed";
        return false;
      }
      mounted_ = true;
    }
    return true;
  }
  bool Unmount() {
    mounted_ = mounted_ && std::system(("umount '" + dir_ + "'").c_str()) != 0;
    return !mounted_;
  }
  const std::string& why() const { return why_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(RealFailure, ReadOnlyMountChangesNothingAndListsEveryProblemOnTheStandardError) {
  TempTree tree;
  const std::string source = tree.root() + "/rw", readOnly = tree.root() + "/ro";
  PutCollection(source);
  MakeDir(readOnly);
  Mount mount(readOnly);
  if (!mount.Run({"mount --bind '" + source + "' '" + readOnly + "'", "mount -o remount,ro,bind '" + readOnly + "'"})) {
    GTEST_SKIP() << "no read-only bind mount: " << mount.why();
  }
  TreeSeen before = Seen(source + "/chiptree");
  const std::string why = "Read-only file system";

  ArgumentRun run = RunConverterWithArguments(readOnly + "/chiptree", {}, FIRST_RUN);

  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(before == Seen(source + "/chiptree")) << "the read-only tree changed";
  std::vector<std::string> vErr = Lines(run.err);
  ASSERT_FALSE(vErr.empty());
  EXPECT_EQ("yrma_2: the error log yrma_2.err cannot be written (" + why +
                "); the problems of this run are listed here instead",
            vErr[0]);
  // Each directory that could not be renamed: on the console as before, and counted.
  std::vector<std::string> vRenames = LinesStarting(Lines(run.out), "Could not rename ");
  std::vector<std::string> vNotRenamed = LinesStarting(vErr, "Directory not renamed : ");
  EXPECT_FALSE(vRenames.empty());
  EXPECT_EQ(vRenames.size(), vNotRenamed.size());
  for (const std::string& line : vRenames) EXPECT_TRUE(EndsWith(line, ": " + why)) << line;
  for (const std::string& line : vNotRenamed) EXPECT_TRUE(EndsWith(line, " (" + why + ")")) << line;
  EXPECT_EQ(1u, LinesStarting(vNotRenamed, "Directory not renamed : ./games (").size());
  // Each tune: why, and the log's line.
  EXPECT_EQ(Sorted({"Could not move ./games/a-f/QUANDLE.dat to ./games/a-f/Quandle_Hymn.sid: " + why,
                    "Could not move ./games/a-f/ZORBEL.dat to ./games/a-f/Zorbel_Dance.sid: " + why}),
            Sorted(LinesStarting(vErr, "Could not move ")));
  EXPECT_EQ(Sorted({"Duplicate File? : ./games/a-f/QUANDLE.dat", "Duplicate File? : ./games/a-f/ZORBEL.dat"}),
            Sorted(LinesStarting(vErr, "Duplicate File? : ")));
  // The document's directory kept its old name: that is the problem counted, not the document.
  EXPECT_EQ(1u, LinesStarting(vNotRenamed, "Directory not renamed : ./documnts (").size());
  // Every problem counted is one of the lines there.
  std::size_t uProblems = LogLines(vErr).size();
  EXPECT_EQ(std::to_string(uProblems) + " errors detected.  They are listed above; yrma_2.err could not be written.",
            Outcome(run.out));

  ASSERT_TRUE(mount.Unmount());
  ArgumentRun again = RunConverterWithArguments(source + "/chiptree", {}, FIRST_RUN);
  EXPECT_EQ("", again.err);
  EXPECT_TRUE(CleanTree() == Seen(source + "/chiptree")) << "a run on the writable tree";
}

// Fills the file system that holds dir to its last byte.
void Fill(const std::string& dir) {
  std::FILE* pFile = std::fopen((dir + "/filler").c_str(), "wb");
  if (!pFile) return;
  std::string block(512, 'f');
  while (std::fwrite(block.data(), 1, block.size(), pFile) == block.size() && std::fflush(pFile) == 0) {
  }
  std::fclose(pFile);
}

TEST(RealFailure, FullDiskMovesTheTunesAndListsWhatTheLogCannotHoldOnTheStandardError) {
  TempTree tree;
  const std::string disk = tree.root() + "/full";
  MakeDir(disk);
  Mount mount(disk);
  if (!mount.Run({"mount -t tmpfs -o size=256k tmpfs '" + disk + "'"})) {
    GTEST_SKIP() << "no small tmpfs: " << mount.why();
  }
  const std::string mainDir = PutCollection(disk);
  Fill(disk);
  const std::string why = "No space left on device";

  ArgumentRun run = RunConverterWithArguments(mainDir, {}, FIRST_RUN);

  EXPECT_EQ(0, run.status);
  // A move writes no data: every directory and tune has its new name.
  TreeSeen clean = CleanTree();
  TreeSeen full = Seen(mainDir);
  EXPECT_EQ(clean.setDirs, full.setDirs);
  std::map<std::string, std::string> mapWant = clean.mapFiles;
  mapWant["DOCUMENTS/qx_sids.txt"] = DOCUMENT;
  mapWant["yrma_2.err"] = "";
  EXPECT_EQ(mapWant, full.mapFiles);
  EXPECT_NE(std::string::npos, run.out.find("could not be rewritten; it was left as it was (" + why + ")."));
  EXPECT_EQ((std::vector<std::string>{"yrma_2: the error log yrma_2.err cannot be written (" + why +
                                          "); the problems of this run are listed here instead",
                                      "Release document not rewritten : ./DOCUMENTS/qx_sids.txt"}),
            Lines(run.err));
  EXPECT_EQ("1 errors detected.  They are listed above; yrma_2.err could not be written.", Outcome(run.out));

  ASSERT_EQ(0, std::remove((disk + "/filler").c_str()));
  ArgumentRun again = RunConverterWithArguments(mainDir, {}, LATER_RUN);
  EXPECT_EQ("", again.err);
  EXPECT_TRUE(clean == Seen(mainDir)) << "a run with room on the disk";
}

// A directory and a tune that nobody may read.
void AddLocked(const std::string& mainDir) {
  Put(mainDir + "/LOCKED/LOCKED.DAT", PsidBytes("Locked Tune"));
  Put(mainDir + "/games/a-f/SECRET.DAT", PsidBytes("Secret Tune"));
}

// Gives them these permission bits (the tune without the execute ones).
void Lock(const std::string& mainDir, const std::string& tuneDir, mode_t mode) {
  ASSERT_EQ(0, chmod((mainDir + "/" + tuneDir + "/SECRET.DAT").c_str(), mode & 0666));
  ASSERT_EQ(0, chmod((mainDir + "/LOCKED").c_str(), mode));
}

// The converter (the program at szProgram) in cwd as the user uUser, or as
// this process's user when that is not root (root reads everything), allowed
// lProcesses processes and threads (-1: as many as ever). Standard output
// and error come back.
ArgumentRun RunAs(uid_t uUser, const char* szProgram, const std::string& cwd, const std::string& input,
                  long lProcesses = -1) {
  ArgumentRun run;
  std::FILE* pIn = std::tmpfile();
  std::FILE* pOut = std::tmpfile();
  std::FILE* pErr = std::tmpfile();
  if (!pIn || !pOut || !pErr || std::fputs(input.c_str(), pIn) < 0 || std::fflush(pIn) != 0) return run;
  std::rewind(pIn);
  // LeakSanitizer looks for leaks from a thread of its own, which a limit of
  // processes refuses: a sanitized converter then does without.
  const char* szSanitizer = std::getenv("ASAN_OPTIONS");
  std::string sanitizer = std::string("ASAN_OPTIONS=") + (szSanitizer ? szSanitizer : "") + ":detect_leaks=0";
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(fileno(pIn), 0) < 0 || dup2(fileno(pOut), 1) < 0 || dup2(fileno(pErr), 2) < 0) _exit(125);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(uUser) != 0 || setuid(uUser) != 0)) _exit(125);
    const struct rlimit limit = {static_cast<rlim_t>(lProcesses), static_cast<rlim_t>(lProcesses)};
    if (lProcesses >= 0 && (setrlimit(RLIMIT_NPROC, &limit) != 0 || putenv(sanitizer.data()) != 0)) _exit(125);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execl(szProgram, szProgram, static_cast<char*>(nullptr));
    _exit(127);
  }
  int iStatus = 0;
  if (pid > 0 && waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus)) run.status = WEXITSTATUS(iStatus);
  for (auto stream : {std::make_pair(pOut, &run.out), std::make_pair(pErr, &run.err)}) {
    std::rewind(stream.first);
    for (int c; (c = std::fgetc(stream.first)) != EOF;) *stream.second += static_cast<char>(c);
  }
  for (std::FILE* pFile : {pIn, pOut, pErr}) std::fclose(pFile);
  return run;
}

const uid_t NOBODY = 65534;

// The converter that the user nobody runs on the tree, which becomes theirs.
// The build folder may lie where only root may go (below /root, say): the
// user runs a copy of the converter that lies beside the collection.
std::string ConverterForNobody(const TempTree& tree) {
  if (geteuid() != 0) return YRMA_2_BINARY;
  std::string program = tree.root() + "/yrma_2";
  std::filesystem::copy_file(YRMA_2_BINARY, program);
  EXPECT_EQ(0, chmod(tree.root().c_str(), 0755));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    EXPECT_EQ(0, lchown(entry.path().c_str(), NOBODY, NOBODY)) << entry.path();
  }
  return program;
}

TEST(RealFailure, DirectoryAndTuneThatCannotBeReadAreCountedWithTheirCause) {
  TempTree tree;
  const std::string mainDir = PutCollection(tree.root());
  AddLocked(mainDir);
  const std::string program = ConverterForNobody(tree);
  Lock(mainDir, "games/a-f", 0);

  ArgumentRun run = RunAs(NOBODY, program.c_str(), mainDir, FIRST_RUN);
  if (run.status == 125) GTEST_SKIP() << "the converter could not be run as the user nobody";

  EXPECT_EQ(0, run.status);
  EXPECT_EQ("Could not read ./LOCKED: Permission denied\n", run.err);
  EXPECT_EQ(Sorted({"Directory not read : ./LOCKED", "File not read : ./GAMES/A-F/SECRET.dat (Permission denied)"}),
            Sorted(Lines(AsLines(ReadFile(mainDir + "/yrma_2.err")))));
  EXPECT_EQ("2 errors detected.  Check the yrma_2.err file for details.", Outcome(run.out));
  EXPECT_TRUE(Exists(mainDir + "/LOCKED") && Exists(mainDir + "/GAMES/A-F/SECRET.DAT"));

  Lock(mainDir, "GAMES/A-F", 0755);
  ArgumentRun again = RunAs(NOBODY, program.c_str(), mainDir, LATER_RUN);
  EXPECT_EQ("", again.err);
  EXPECT_TRUE(CleanTree(AddLocked) == Seen(mainDir)) << "a run that may read them";
}

// A user who may start no thread beside the converter, or only two: the
// reads go one at a time, and the run ends as any clean run does.
TEST(RealFailure, NoThreadsToBeHadConvertsOneTuneAtATime) {
  for (long lProcesses : {1L, 3L}) {
    SCOPED_TRACE(std::to_string(lProcesses) + " processes and threads");
    TempTree tree;
    const std::string mainDir = PutCollection(tree.root());
    const std::string program = ConverterForNobody(tree);
    ArgumentRun run = RunAs(NOBODY, program.c_str(), mainDir, FIRST_RUN, lProcesses);
    if (run.status == 125) GTEST_SKIP() << "the converter could not be run as the user nobody";
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ("Conversion was successful!  Enjoy YRMA 2.0!", Outcome(run.out));
    EXPECT_TRUE(CleanTree() == Seen(mainDir));
  }
}

}  // namespace
#endif
