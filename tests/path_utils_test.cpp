// Tests of separator handling, the directory test and the case-insensitive
// resolution of paths, on real directories in a temporary tree.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "services/path_utils.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

// FindPath on a copy of the text in a buffer of the size the converter uses.
struct FindResult {
  bool bFound;
  std::string buffer;
};

FindResult RunFindPath(const std::string& path, slash_type eSlash = RUN_SLASH) {
  char buffer[BUFF_LEN];
  std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
  char* pResult = FindPath(buffer, eSlash);
  if (pResult) {
    EXPECT_EQ(pResult, buffer) << "a hit returns the caller's own buffer";
  }
  return {pResult != nullptr, buffer};
}

class PathUtilsTest : public ::testing::Test {
 protected:
  TempTree tree;
};

// A small collection: directories and files in mixed case, a hidden file and
// directory, a link to a directory and a name with an ISO 8859-1 letter.
class FindPathTest : public PathUtilsTest {
 protected:
  void SetUp() override {
    MakeDir("Games");
    MakeDir("Games/A-F");
    WriteFile("Games/A-F/Example.dat", "tune");
    WriteFile("Note.TXT", "note");
    MakeDir("tervask");
    WriteFile(".hidden", "h");
    MakeDir(".HidDir");
    WriteFile(".HidDir/inner", "i");
    MarkHidden(".hidden");
    MarkHidden(".HidDir");
#ifndef _WIN32  // a test program under Wine cannot make links
    ASSERT_EQ(0, symlink("Games", "Lnk"));
#endif
    WriteFile("\xC3\xA4rgel", "a");  // UTF-8, as the converter's paths are
  }
};

struct FindCase {
  const char* path;
  bool bFound;
  const char* buffer;  // the caller's buffer afterwards
};

const FindCase FIND_CASES[] = {
    // The start alone.
    {".", true, "."},
    {"..", true, ".."},
    {"./", true, "."},
    // No separator: never found, but upper-cased.
    {"games", false, "GAMES"},
    {"...", false, "..."},
    // Names in another case come back spelled as on disk.
    {"./games", true, "./Games"},
    {"./GAMES/a-f/example.DAT", true, "./Games/A-F/Example.dat"},
    {"./note.txt", true, "./Note.TXT"},
    {"./TERVASK", true, "./tervask"},
    // One trailing separator is dropped; a second one leaves an empty component.
    {"./games/", true, "./Games"},
    {"./games/a-f/", true, "./Games/A-F"},
    {"./games//", false, "./GAMES/"},
    // Two separators in a row make an empty component.
    {"./games//a-f", false, "./GAMES//A-F"},
    {".//games", false, ".//GAMES"},
    // Every component but the last must be a directory.
    {"./games/a-f/example.dat/x", false, "./GAMES/A-F/EXAMPLE.DAT/X"},
    {"./note.txt/x", false, "./NOTE.TXT/X"},
    // "." and ".." are entries like any other.
    {"./games/a-f/../A-F/example.dat", true, "./Games/A-F/../A-F/Example.dat"},
    {"./Games/./a-f", true, "./Games/./A-F"},
    // Hidden entries are not reported, so not found.
    {"./.hidden", false, "./.HIDDEN"},
    {"./.hiddir/inner", false, "./.HIDDIR/INNER"},
#ifndef _WIN32
    // A link is reported and may end a path, but is never listed.
    {"./lnk", true, "./Lnk"},
    {"./lnk/a-f", false, "./LNK/A-F"},
#endif
    // Missing names; the buffer keeps the upper-casing.
    {"./missing", false, "./MISSING"},
    {"./documnts/qx_sids.txt", false, "./DOCUMNTS/QX_SIDS.TXT"},
    {"./games/zz/", false, "./GAMES/ZZ"},
    // Bytes from 0x80 up match exactly.
    {"./\xC3\xA4rgel", true, "./\xC3\xA4rgel"},
    {"./\xC3\x84rgel", false, "./\xC3\x84RGEL"},
};

TEST_F(FindPathTest, ResolvesEachComponentWithoutRegardToCase) {
  for (const FindCase& c : FIND_CASES) {
    SCOPED_TRACE(c.path);
    FindResult r = RunFindPath(P(c.path));
    EXPECT_EQ(c.bFound, r.bFound);
    EXPECT_EQ(P(c.buffer), r.buffer);
  }
}

TEST_F(FindPathTest, LooksAtNothingButTheGivenSeparatorKind) {
  // The sentinel check: backslashes, one component below the start.
  FindResult r = RunFindPath(".\\TERVASK", BACKSLASH);
  EXPECT_TRUE(r.bFound);
  EXPECT_EQ(".\\tervask", r.buffer);

  r = RunFindPath(".\\documnts\\qx_sids.txt", BACKSLASH);
  EXPECT_FALSE(r.bFound);
  EXPECT_EQ(".\\DOCUMNTS\\QX_SIDS.TXT", r.buffer);

  // With forward slashes as the kind, a backslash separates nothing.
  r = RunFindPath(".\\tervask", FORWARDSLASH);
  EXPECT_FALSE(r.bFound);
  EXPECT_EQ(".\\TERVASK", r.buffer);
}

TEST_F(FindPathTest, ChangesNothingOnDisk) {
  std::vector<std::string> vBefore = ListNames(".");
  for (const FindCase& c : FIND_CASES) RunFindPath(P(c.path));
  EXPECT_EQ(vBefore, ListNames("."));
  EXPECT_EQ("tune", ReadFile("Games/A-F/Example.dat"));
}

TEST_F(FindPathTest, BuiltInPathGetsTheRunsSeparatorsWhicheverItIsWrittenWith) {
  struct {
    const char* szBuiltIn;
    bool bFound;
    const char* szFound;  // the buffer afterwards, '/' for this system's separator
  } const CASES[] = {
      {".\\GAMES\\a-f\\EXAMPLE.DAT", true, "./Games/A-F/Example.dat"},
      {"./games/A-F/example.dat", true, "./Games/A-F/Example.dat"},
      {".\\games/a-f/", true, "./Games/A-F"},
      {".\\documnts\\qx_sids.txt", false, "./DOCUMNTS/QX_SIDS.TXT"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.szBuiltIn);
    char szPath[BUFF_LEN];
    std::error_code why = std::make_error_code(std::errc::device_or_resource_busy);  // left from before
    char* pFound = FindBuiltInPath(c.szBuiltIn, szPath, &why);
    EXPECT_EQ(c.bFound ? szPath : nullptr, pFound);
    EXPECT_EQ(P(c.szFound), szPath);
    EXPECT_EQ(std::error_code(), why);
  }
  // A path that the buffer cannot hold is not looked for.
  const std::string tooLong = "./" + std::string(BUFF_LEN, 'x');
  std::vector<char> vBuffer(BUFF_LEN + 16, '~');
  std::error_code why = std::make_error_code(std::errc::device_or_resource_busy);  // left from before
  EXPECT_EQ(nullptr, FindBuiltInPath(tooLong.c_str(), vBuffer.data(), &why));
  EXPECT_EQ(std::error_code(), why);
  EXPECT_TRUE(std::all_of(vBuffer.begin() + BUFF_LEN, vBuffer.end(), [](char c) { return c == '~'; }));
}

TEST_F(PathUtilsTest, ParentPathWithTrailingSeparatorResolvesToTheRootAsReported) {
  MakeDir("ChipTree");
  std::filesystem::current_path("ChipTree");
  FindResult r = RunFindPath(P("../chiptree/"));
  EXPECT_TRUE(r.bFound);
  EXPECT_EQ(P("../ChipTree"), r.buffer);

  r = RunFindPath(P("../chiptree/../CHIPTREE"));
  EXPECT_TRUE(r.bFound);
  EXPECT_EQ(P("../ChipTree/../ChipTree"), r.buffer);

  r = RunFindPath(P("../chiptrees/"));
  EXPECT_FALSE(r.bFound);
  EXPECT_EQ(P("../CHIPTREES"), r.buffer);
}

#ifndef _WIN32  // names differing only in case cannot be side by side on Windows
// The names of a directory in the order the system reports them.
std::vector<std::string> ReaddirOrder(const std::string& dir) {
  std::vector<std::string> vNames;
  DIR* pDir = opendir(dir.c_str());
  if (!pDir) return vNames;
  while (dirent* pEntry = readdir(pDir)) vNames.push_back(pEntry->d_name);
  closedir(pDir);
  return vNames;
}

TEST_F(PathUtilsTest, NamesDifferingOnlyInCaseResolveToTheFirstTheListingReports) {
  MakeDir("d");
  const char* const NAMES[] = {"dup", "DUP", "Dup", "dUp"};
  for (const char* name : NAMES) WriteFile(std::string("d/") + name, name);

  std::string first;
  for (const std::string& name : ReaddirOrder("d")) {
    if (name.size() == 3 && (name[0] == 'd' || name[0] == 'D')) {
      first = name;
      break;
    }
  }
  ASSERT_FALSE(first.empty());
  // Also when one of them has the very spelling asked for.
  for (const char* szAsked : {"./d/dup", "./d/DUP", "./D/dUp", "./d/duP"}) {
    SCOPED_TRACE(szAsked);
    FindResult r = RunFindPath(szAsked);
    EXPECT_TRUE(r.bFound);
    EXPECT_EQ("./d/" + first, r.buffer);
  }
}
#endif

struct SlashCase {
  const char* szIn;
  slash_type eSlash;
  const char* szOut;
};

TEST(SlashMasterTest, MakesEverySeparatorOfOneKind) {
  const SlashCase CASES[] = {
      {"./documnts/qx_sids.txt", BACKSLASH, ".\\documnts\\qx_sids.txt"},
      {".\\DOCUMENTS\\QX_SIDS.TXT", FORWARDSLASH, "./DOCUMENTS/QX_SIDS.TXT"},
      {"./a\\b/c\\", FORWARDSLASH, "./a/b/c/"},
      {"./a\\b/c\\", BACKSLASH, ".\\a\\b\\c\\"},
      {"./already/forward", FORWARDSLASH, "./already/forward"},
      {".\\already\\back", BACKSLASH, ".\\already\\back"},
      {"no separators: A-F_x.y", BACKSLASH, "no separators: A-F_x.y"},
      {"", BACKSLASH, ""},
      {"", FORWARDSLASH, ""},
  };
  for (const SlashCase& c : CASES) {
    SCOPED_TRACE(c.szIn);
    char buffer[64];
    std::memset(buffer, '~', sizeof buffer);
    std::strcpy(buffer, c.szIn);
    std::size_t uLen = std::strlen(c.szIn);
    EXPECT_EQ(buffer, SlashMaster(buffer, c.eSlash));
    EXPECT_STREQ(c.szOut, buffer);
    EXPECT_EQ('~', buffer[uLen + 1]) << "nothing written behind the text";
  }
}

struct EscapeCase {
  const char* szIn;
  EscapeForm eForm;
  std::string out;  // on POSIX; on Windows a backslash in a path is its separator
  std::string outOnWindows;
};

TEST(EscapedForLineTest, PutsEveryTextOnOneLineAndKeepsOrSlashesTheSeparators) {
  const std::string odd = "./D\tir/a\nb\rc\\d.dat";
  const EscapeCase CASES[] = {
      {odd.c_str(), ESCAPE_PATH, "./D\\tir/a\\nb\\rc\\\\d.dat", "./D\\tir/a\\nb\\rc\\d.dat"},
      {odd.c_str(), ESCAPE_SLASHED_PATH, "./D\\tir/a\\nb\\rc\\\\d.dat", "./D\\tir/a\\nb\\rc/d.dat"},
      {odd.c_str(), ESCAPE_TEXT, "./D\\tir/a\\nb\\rc\\\\d.dat", "./D\\tir/a\\nb\\rc\\\\d.dat"},
      {".\\GAMES\\x.sid", ESCAPE_PATH, ".\\\\GAMES\\\\x.sid", ".\\GAMES\\x.sid"},
      {"./GAMES/A-F/example.dat (Permission denied)", ESCAPE_PATH, "./GAMES/A-F/example.dat (Permission denied)",
       "./GAMES/A-F/example.dat (Permission denied)"},
      {"\\", ESCAPE_TEXT, "\\\\", "\\\\"},
      {"", ESCAPE_PATH, "", ""},
  };
  for (const EscapeCase& c : CASES) {
    SCOPED_TRACE(std::string(c.szIn) + ", form " + std::to_string(c.eForm));
    EXPECT_EQ(RUN_SLASH == BACKSLASH ? c.outOnWindows : c.out, EscapedForLine(c.szIn, c.eForm));
  }
}

TEST_F(PathUtilsTest, IsDirAnswersOnlyForListableDirectories) {
  MakeDir("Dir");
  WriteFile("file.txt", "x");
#ifndef _WIN32  // links and FIFOs cannot be made by a test program under Wine
  ASSERT_EQ(0, symlink("Dir", "dirlink"));
  ASSERT_EQ(0, symlink("file.txt", "filelink"));
  ASSERT_EQ(0, mkfifo("fifo", 0600));
#endif
  struct {
    const char* path;
    bool bDir;
  } const CASES[] = {
      {"./Dir", true},       {"./DIR", true},       {".", true},       {"..", true},
      {"./file.txt", false}, {"./missing", false},
#ifndef _WIN32
      {"./dirlink", false},  {"./filelink", false}, {"./fifo", false}, {"./dirlink/.", false},
#endif
      {"", false},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.bDir, IsDir(c.path));
  }
}

}  // namespace
