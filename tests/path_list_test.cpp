// Tests of the lists of paths as text: which bytes of a list are paths, by
// its format, and how one path is taken apart into names and put together
// again with new ones, every other byte as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"
#include "services/path_list.h"

namespace {

std::vector<std::string> PathsOf(const std::string& bytes, ListFormat eFormat) {
  std::vector<std::string> vPaths;
  for (const TextSpan& span : PathsInList(bytes, eFormat)) vPaths.push_back(bytes.substr(span.uStart, span.uLength));
  return vPaths;
}

TEST(PathList, FormatComesFromTheExtensionInAnyLetterCase) {
  EXPECT_EQ(LIST_M3U, ListFormatOf("favourites.m3u"));
  EXPECT_EQ(LIST_M3U, ListFormatOf("ALL.M3U8"));
  EXPECT_EQ(LIST_PLS, ListFormatOf("radio.Pls"));
  EXPECT_EQ(LIST_PLAIN, ListFormatOf("paths.txt"));
  EXPECT_EQ(LIST_PLAIN, ListFormatOf("m3u"));
  EXPECT_EQ(LIST_PLAIN, ListFormatOf("list.m3u.before-2.0"));
}

TEST(PathList, FindsThePathsOfEachFormatAndNothingAroundThem) {
  const std::string bom = "\xEF\xBB\xBF";
  struct {
    const char* szWhat;
    ListFormat eFormat;
    std::string bytes;
    std::vector<std::string> paths;
  } const CASES[] = {
      {"M3U: comments and empty lines are none",
       LIST_M3U,
       "#EXTM3U\r\n#EXTINF:12,Title\r\nA/b.dat\r\n\r\n  \r\n# a/c.dat\r\nA/d.dat",
       {"A/b.dat", "A/d.dat"}},
      {"M3U with a byte-order mark", LIST_M3U, bom + "A/b.dat\n#x\n", {"A/b.dat"}},
      {"M3U: blanks around a path", LIST_M3U, " \tA/b c.dat \n", {"A/b c.dat"}},
      {"PLS: the values of FileN= only",
       LIST_PLS,
       "[playlist]\nFile1=A/b.dat\nTitle1=A/x.dat\nfile22= A/c.dat \nFile=A/y.dat\nFileX=A/z.dat\nFile3=\n"
       "NumberOfEntries=2\nVersion=2\n",
       {"A/b.dat", "A/c.dat"}},
      {"PLS with CR LF and a byte-order mark", LIST_PLS, bom + "[playlist]\r\nFile1=A/b.dat\r\n", {"A/b.dat"}},
      {"plain: every line, # too", LIST_PLAIN, "A/b.dat\n#A/c.dat\n\nA/d.dat", {"A/b.dat", "#A/c.dat", "A/d.dat"}},
      {"plain: a carriage return inside a line stays", LIST_PLAIN, "A/b\r.dat\r\n", {"A/b\r.dat"}},
      {"plain: a byte-order mark is no part of the first path", LIST_PLAIN, bom + "A/b.dat", {"A/b.dat"}},
      {"empty", LIST_PLAIN, "", {}},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.szWhat);
    EXPECT_EQ(c.paths, PathsOf(c.bytes, c.eFormat));
  }
}

TEST(PathList, TakesAPathApartIntoTheNamesThatMayBeTheCollections) {
  struct {
    std::string path;
    std::vector<std::string> names;
    std::size_t uFirstName;
    bool bUrl;
  } const CASES[] = {
      {"GAMES/A-F/x.dat", {"GAMES", "A-F", "x.dat"}, 0, false},
      {"..\\chiptree\\GAMES\\x.dat", {"..", "chiptree", "GAMES", "x.dat"}, 1, false},
      {"/home/u/chiptree/x.dat", {"", "home", "u", "chiptree", "x.dat"}, 1, false},
      {"./a/./b", {".", "a", ".", "b"}, 3, false},
      // Windows takes the ':' of a drive apart; elsewhere "C:" may be a name.
      {"C:\\chiptree/GAMES\\x.dat", {"C:", "chiptree", "GAMES", "x.dat"}, IsSpecialInPaths(':') ? 1u : 0u, false},
      {"GAMES/", {"GAMES"}, 0, false},
      {"file:///home/my%20music/A%2Fb/x%2edat", {"", "", "", "home", "my music", "A/b", "x.dat"}, 6, true},
      {"FILE:GAMES/x.dat", {"GAMES", "x.dat"}, 0, true},
      {"file:///a%/b%4", {"", "", "", "a%", "b%4"}, 3, true},
      {"http://host/GAMES/x.dat", {}, 0, false},
      {"svn+ssh://host/GAMES/x.dat", {}, 0, false},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.path);
    WrittenPath path = TakeApart(c.path);
    EXPECT_EQ(c.names, path.vNames);
    EXPECT_EQ(c.bUrl, path.bUrl);
    if (!c.names.empty()) {
      EXPECT_EQ(c.uFirstName, path.uFirstName);
    }
    ASSERT_EQ(path.vNames.size(), path.vSpans.size());
  }
}

TEST(PathList, PutsNewNamesInWithTheSeparatorThePathUsesThereAndTheRestAsWritten) {
  struct {
    std::string path;
    std::size_t uFrom;
    std::size_t uCount;
    std::vector<std::string> vNew;
    std::string want;
  } const CASES[] = {
      {"../chiptree/games/a-f/x.dat", 2, 3, {"GAMES", "A-F", "X.sid"}, "../chiptree/GAMES/A-F/X.sid"},
      {"..\\chiptree\\games\\x.dat", 2, 2, {"GAMES", "X.sid"}, "..\\chiptree\\GAMES\\X.sid"},
      {"GAMES\\x.dat", 0, 2, {"GAMES", "X.sid"}, "GAMES\\X.sid"},
      {"games\\a-f/x.dat", 0, 3, {"GAMES", "A-F", "X.sid"}, "GAMES\\A-F/X.sid"},
      {"../chiptree\\caupen/x.dat", 2, 1, {"Caupen", "Sub"}, "../chiptree\\Caupen\\Sub/x.dat"},
      {"GAMES/x.dat", 0, 1, {"Games"}, "Games/x.dat"},
      {"caupen/", 0, 1, {"Caupen"}, "Caupen/"},
      {"x.dat", 0, 1, {"X.sid"}, "X.sid"},
      // A name that stays keeps its text, a URL's encoding too; a new one is encoded.
      {"file:///my%20music/G%41MES/x.dat",
       4,
       2,
       {"GAMES", "Caf\xC3\xA9 Tune.sid"},
       "file:///my%20music/G%41MES/Caf%C3%A9%20Tune.sid"},
      {"file:///C:/chiptree/a%2Bb/x.dat", 5, 2, {"a+b", "New-Name_1.sid"}, "file:///C:/chiptree/a%2Bb/New-Name_1.sid"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.path);
    WrittenPath path = TakeApart(c.path);
    EXPECT_EQ(c.want, WithNames(c.path, path, c.uFrom, c.uCount, c.vNew));
  }
}

TEST(PathList, ATuneIsADatOrSidFileInAnyCase) {
  EXPECT_TRUE(LooksLikeATune(TakeApart("a/B.DAT")));
  EXPECT_TRUE(LooksLikeATune(TakeApart("a/b.Sid")));
  EXPECT_TRUE(LooksLikeATune(TakeApart("file:///a/b%2Esid")));
  EXPECT_FALSE(LooksLikeATune(TakeApart("a/b.mp3")));
  EXPECT_FALSE(LooksLikeATune(TakeApart("a/dat")));
  EXPECT_FALSE(LooksLikeATune(TakeApart("http://host/b.sid")));
}

}  // namespace
