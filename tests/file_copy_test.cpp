// Tests of the file copy into a newly created file and of the fallback path
// it tries.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/file_copy.h"
#include "services/path_utils.h"
#include "support/in_process.h"
#include "support/temp_tree.h"

namespace {

// Bytes that a text translation would spoil: CR, LF, NUL, 0x1A and high bytes.
std::string Pattern(std::size_t uSize) {
  std::string s(uSize, '\0');
  for (std::size_t i = 0; i < uSize; ++i) s[i] = static_cast<char>((i * 131 + 7) % 256);
  return s;
}

struct CopyOutcome {
  int iResult;
  std::string printed;
};

CopyOutcome Copy(const std::string& source, const std::string& target) {
  CoutCapture capture;
  int iResult = FileCopy(source.c_str(), target.c_str());
  return {iResult, capture.Text()};
}

class FileCopyTest : public ::testing::Test {
 protected:
  TempTree tree;
};

// ---- Complete copies ---------------------------------------------------------

TEST_F(FileCopyTest, CopiesEveryByteAndPrintsTheTargetPath) {
  // Around the block size: no block, part of one, exactly one, one and a byte, several.
  for (std::size_t uSize : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
    SCOPED_TRACE(uSize);
    std::string bytes = Pattern(uSize);
    WriteFile("src.bin", bytes);

    CopyOutcome out = Copy("./src.bin", "./dst.bin");
    EXPECT_EQ(0, out.iResult);
    EXPECT_EQ("./dst.bin\n", out.printed);
    EXPECT_EQ(bytes, ReadFile("dst.bin"));
    EXPECT_EQ(bytes, ReadFile("src.bin"));

    ASSERT_EQ(0, std::remove("dst.bin"));
    ASSERT_EQ(0, std::remove("src.bin"));
  }
}

#ifdef _WIN32
// The read-only attribute stands for the permission bits.
TEST_F(FileCopyTest, CompleteCopyKeepsReadOnlyAttributeAndModificationTime) {
  const auto tLongAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
  for (bool bReadOnly : {false, true}) {
    SCOPED_TRACE(bReadOnly);
    WriteFile("src.bin", Pattern(5000));
    std::filesystem::last_write_time("src.bin", tLongAgo);
    if (bReadOnly) MakeReadOnly("src.bin");

    ASSERT_EQ(0, Copy("./src.bin", "./dst.bin").iResult);
    EXPECT_EQ(bReadOnly, IsReadOnly("dst.bin"));
    EXPECT_EQ(std::filesystem::last_write_time("src.bin"), std::filesystem::last_write_time("dst.bin"));

    ASSERT_TRUE(RemoveFile("./dst.bin"));
    ASSERT_TRUE(RemoveFile("./src.bin"));
  }
}
#else
struct stat StatOf(const std::string& path) {
  struct stat st;
  std::memset(&st, 0, sizeof st);
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

TEST_F(FileCopyTest, CompleteCopyKeepsPermissionBitsAndModificationTime) {
  for (int iMode : {0644, 0444, 0755, 0600, 0400}) {
    SCOPED_TRACE(iMode);
    WriteFile("src.bin", Pattern(5000));
    ASSERT_EQ(0, chmod("src.bin", static_cast<mode_t>(iMode)));
    struct timespec times[2] = {{981173045, 0}, {981173045, 123456789}};  // 2001-02-03
    ASSERT_EQ(0, utimensat(AT_FDCWD, "src.bin", times, 0));

    ASSERT_EQ(0, Copy("./src.bin", "./dst.bin").iResult);
    struct stat stSource = StatOf("src.bin");
    struct stat stTarget = StatOf("dst.bin");
    EXPECT_EQ(iMode, static_cast<int>(stTarget.st_mode & 07777));
    EXPECT_EQ(stSource.st_mtim.tv_sec, stTarget.st_mtim.tv_sec);
    EXPECT_EQ(stSource.st_mtim.tv_nsec, stTarget.st_mtim.tv_nsec);
    EXPECT_EQ(981173045, stTarget.st_mtim.tv_sec);

    ASSERT_EQ(0, unlink("dst.bin"));
    ASSERT_EQ(0, unlink("src.bin"));
  }
}
#endif

TEST_F(FileCopyTest, TargetDirectoryReceivesTheCopyUnderTheSourceBaseName) {
  MakeDir("sub");
  MakeDir("outdir");
  WriteFile("sub/Tune.dat", "tune bytes");
  struct {
    const char* target;
    const char* printed;
  } const CASES[] = {
      {"./outdir", "./outdir/Tune.dat\n"},
      {"./outdir/", "./outdir/Tune.dat\n"},
      // The directory is reached in any letter case; the line shows the path as built.
      {"./OUTDIR", "./OUTDIR/Tune.dat\n"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.target);
    CopyOutcome out = Copy("./sub/Tune.dat", c.target);
    EXPECT_EQ(0, out.iResult);
    EXPECT_EQ(c.printed, out.printed);
    EXPECT_EQ("tune bytes", ReadFile("outdir/Tune.dat"));
    EXPECT_EQ(std::vector<std::string>{"Tune.dat"}, ListNames("outdir"));
    ASSERT_EQ(0, std::remove("outdir/Tune.dat"));
  }
}

TEST_F(FileCopyTest, SourceWithoutSeparatorGoesBelowTheTargetWithASlash) {
  // As for the temporary file of the release document.
  MakeDir("DOCUMENTS");
  WriteFile("xtempx.txt", "text\n");
  CopyOutcome out = Copy("xtempx.txt", "./DOCUMENTS");
  EXPECT_EQ(0, out.iResult);
  EXPECT_EQ("./DOCUMENTS/xtempx.txt\n", out.printed);
  EXPECT_EQ("text\n", ReadFile("DOCUMENTS/xtempx.txt"));
}

// ---- Nothing existing is overwritten ---------------------------------------

TEST_F(FileCopyTest, ExistingTargetIsNeverTouched) {
  MakeDir("dir");
  MakeDir("elsewhere");
  WriteFile("src.bin", "new bytes");
  WriteFile("Taken.bin", "old bytes");
  WriteFile("dir/src.bin", "already here");
  WriteFile("linked.bin", "linked bytes");
  std::vector<const char*> TARGETS = {
      "./Taken.bin",  // a regular file: the fallback lies inside a file
      "./TAKEN.BIN",  // the same file in another letter case
      "./taken.bin",
      "./dir",  // the base name exists in the directory
  };
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink("linked.bin", "filelink"));
  ASSERT_EQ(0, symlink("elsewhere", "dirlink"));
  ASSERT_EQ(0, symlink("nowhere.bin", "dangling"));
  TARGETS.insert(TARGETS.end(), {"./filelink", "./dirlink", "./dangling"});  // links are never written through
#endif
  std::map<std::string, std::string> mapBefore = Snapshot(".");
  for (const char* target : TARGETS) {
    SCOPED_TRACE(target);
    CopyOutcome out = Copy("./src.bin", target);
    EXPECT_EQ(2, out.iResult);
    EXPECT_EQ("", out.printed);
    EXPECT_EQ(mapBefore, Snapshot("."));
    EXPECT_FALSE(Exists("nowhere.bin"));
  }
}

#ifndef _WIN32  // the narrow file functions of Windows stop at 260 characters
TEST_F(FileCopyTest, TargetsThatDoNotFitAreNotCreated) {
  // Real directories whose paths come near the 512 characters of the target buffer.
  const std::string dirA(200, 'a');
  const std::string dirB(200, 'b');
  const std::string dirC(95, 'c');
  MakeDir(dirA);
  MakeDir(dirA + "/" + dirB);
  MakeDir(dirA + "/" + dirB + "/" + dirC);
  const std::string deep = "./" + dirA + "/" + dirB + "/" + dirC;  // 499 characters
  ASSERT_EQ(499u, deep.size());
  WriteFile("a_long_source_name.bin", "bytes");
  std::map<std::string, std::string> mapBefore = Snapshot(".");

  // The target alone is too long.
  CopyOutcome out = Copy("./a_long_source_name.bin", deep + "/" + std::string(20, 'd'));
  EXPECT_EQ(2, out.iResult);
  EXPECT_EQ("", out.printed);
  // The target fits, but the directory joined with the base name does not.
  out = Copy("./a_long_source_name.bin", deep);
  EXPECT_EQ(2, out.iResult);
  EXPECT_EQ("", out.printed);
  EXPECT_EQ(mapBefore, Snapshot("."));

  // A target of 511 characters still fits.
  const std::string fits = deep + "/" + std::string(11, 'e');
  ASSERT_EQ(511u, fits.size());
  out = Copy("./a_long_source_name.bin", fits);
  EXPECT_EQ(0, out.iResult);
  EXPECT_EQ(fits + "\n", out.printed);
  EXPECT_EQ("bytes", ReadFile(fits));
}
#endif

// ---- Failures of the source ------------------------------------------------

TEST_F(FileCopyTest, SourceThatCannotBeOpenedGivesOneAndCreatesNothing) {
  // FIFOs and devices are refused by the same open; the platform tests show it.
  WriteFile("real.bin", "x");
  std::vector<const char*> vSources = {"./missing.bin", "./nodir/real.bin", ""};
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink("real.bin", "link.bin"));
  vSources.push_back("./link.bin");
#endif
  for (const char* source : vSources) {
    SCOPED_TRACE(source);
    CopyOutcome out = Copy(source, "./dst.bin");
    EXPECT_EQ(1, out.iResult);
    EXPECT_EQ("", out.printed);
    EXPECT_FALSE(Exists("dst.bin"));
  }
}

#ifndef _WIN32  // Windows opens no directory for reading, so no read fails this way
TEST_F(FileCopyTest, FailedReadGivesMinusOneAndLeavesNoTarget) {
  MakeDir("adir");
  WriteFile("adir/inside", "x");
  CopyOutcome out = Copy("./adir", "./dst.bin");
  EXPECT_EQ(-1, out.iResult);
  EXPECT_EQ("", out.printed);
  EXPECT_FALSE(Exists("dst.bin"));
  EXPECT_EQ("x", ReadFile("adir/inside"));
  // The layer's own record of the directory agrees: the name is free again.
  WriteFile("src.bin", "y");
  EXPECT_EQ(0, Copy("./src.bin", "./dst.bin").iResult);
}
#endif

// ---- Short writes ------------------------------------------------------------

#ifndef _WIN32  // a file size limit for one process needs POSIX

// Runs FileCopy in a child whose files may not grow beyond lLimit bytes; the
// result comes back through a pipe.
int CopyWithFileSizeLimit(const char* source, const char* target, rlim_t lLimit) {
  int aiPipe[2];
  if (pipe(aiPipe) != 0) return -1000;
  std::cout.flush();
  pid_t pid = fork();
  if (pid == 0) {
    close(aiPipe[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {lLimit, lLimit};
    int iResult = -2000;
    if (setrlimit(RLIMIT_FSIZE, &limit) == 0) iResult = FileCopy(source, target);
    ssize_t n = write(aiPipe[1], &iResult, sizeof iResult);
    _exit(n == static_cast<ssize_t>(sizeof iResult) ? 0 : 1);
  }
  close(aiPipe[1]);
  int iResult = -3000;
  ssize_t n = read(aiPipe[0], &iResult, sizeof iResult);
  close(aiPipe[0]);
  int iStatus = 0;
  waitpid(pid, &iStatus, 0);
  if (n != static_cast<ssize_t>(sizeof iResult) || !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) {
    return -4000;
  }
  return iResult;
}

TEST_F(FileCopyTest, ShortWriteGivesTheBlockSizeAndRemovesTheIncompleteTarget) {
  struct {
    rlim_t lLimit;
    std::size_t uSourceSize;
    int iExpected;
  } const CASES[] = {
      {6000, 10000, 4096},  // the second block is stored in part
      {4096, 10000, 4096},  // the second write stores nothing at all
      {2000, 3000, 3000},   // the only block, shorter than a full one, in part
      {8192, 10000, 1808},  // the last, partial block cannot be stored at all
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.lLimit);
    std::string bytes = Pattern(c.uSourceSize);
    WriteFile("src.bin", bytes);
    EXPECT_EQ(c.iExpected, CopyWithFileSizeLimit("./src.bin", "./dst.bin", c.lLimit));
    EXPECT_FALSE(Exists("dst.bin"));
    EXPECT_EQ(bytes, ReadFile("src.bin"));
    EXPECT_EQ(std::vector<std::string>{"src.bin"}, ListNames("."));
  }
}
#endif

// ---- The fallback path -----------------------------------------------------

TEST(AppendSourceToDestTest, JoinsTargetAndBaseNameWithOneSeparator) {
  struct {
    const char* source;
    const char* target;
    const char* szOut;
  } const CASES[] = {
      {"xtempx.txt", "./DOCUMENTS/QX_SIDS.TXT", "./DOCUMENTS/QX_SIDS.TXT/xtempx.txt"},
      {"xtempx.txt", "./out/", "./out/xtempx.txt"},
      {"./GAMES/A-F/EXAMPLE.dat", "./new", "./new/EXAMPLE.dat"},
      {"./GAMES/A-F/EXAMPLE.dat", "./new/", "./new/EXAMPLE.dat"},
#ifdef _WIN32
      // Here a backslash separates as well.
      {"a\\b.dat", "./new", "./new\\b.dat"},
      {"./x/a\\b.dat", "./new", "./new\\b.dat"},
      {"tune.dat", ".\\new\\", ".\\new\\tune.dat"},
#else
      // Here a backslash is part of a name, not a separator.
      {"a\\b.dat", "./new", "./new/a\\b.dat"},
      {"./x/a\\b.dat", "./new", "./new/a\\b.dat"},
      {"tune.dat", ".\\new\\", ".\\new\\/tune.dat"},
#endif
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::string(c.source) + " + " + c.target);
    char szOut[COPY_TARGET_LEN];
    EXPECT_TRUE(AppendSourceToDest(c.source, c.target, szOut, sizeof szOut));
    EXPECT_STREQ(c.szOut, szOut);
  }
}

TEST(AppendSourceToDestTest, ResultThatDoesNotFitGivesFalseAndEmptyOutput) {
  // "./dir/tune.dat" needs 15 characters with its terminator.
  struct {
    int iOutSize;
    bool bFits;
  } const CASES[] = {{15, true}, {14, false}, {2, false}, {1, false}};
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.iOutSize);
    char szOut[32];
    std::memset(szOut, '~', sizeof szOut);
    EXPECT_EQ(c.bFits, AppendSourceToDest("./a/tune.dat", "./dir", szOut, c.iOutSize));
    EXPECT_STREQ(c.bFits ? "./dir/tune.dat" : "", szOut);
    for (std::size_t i = static_cast<std::size_t>(c.iOutSize); i < sizeof szOut; ++i) {
      ASSERT_EQ('~', szOut[i]) << "written outside the buffer at " << i;
    }
  }
}

}  // namespace
