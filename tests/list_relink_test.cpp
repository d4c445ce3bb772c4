// Tests of a list brought up to date with a map's moves, against a set of
// entries standing in for the collection: what is rewritten, what is kept,
// what is listed as broken, and every other byte of the list as it was.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/names.h"
#include "services/list_relink.h"
#include "support/texts.h"

namespace {

// The collection after its conversion, by paths as the layer takes them.
class Entries {
 public:
  explicit Entries(const std::vector<std::string>& vPaths) {
    for (std::string path : vPaths) {
      for (char& c : path) c = c == '/' ? PLATFORM_SEPARATOR : c;
      setPaths_.insert(AsciiUpperCased("." + std::string(1, PLATFORM_SEPARATOR) + path));
    }
  }
  EntryTest Test() const {
    return [this](const std::string& path) { return setPaths_.count(AsciiUpperCased(path)) > 0; };
  }

 private:
  std::set<std::string> setPaths_;
};

MoveTable Moves() {
  MoveTable table;
  table.Add(NamesOf("GAMES/A-F/EXAMPLE.DAT"), NamesOf("GAMES/A-F/Example_Tune.sid"));
  table.Add(NamesOf("GAMES/A-F/GONE.DAT"), NamesOf("GAMES/A-F/Gone.sid"));
  table.Add(NamesOf("demos"), NamesOf("DEMOS"));
  return table;
}

TEST(ListRelink, RewritesWhatTheMovesReachedAndListsWhatStaysBroken) {
  Entries entries(
      {"GAMES", "GAMES/A-F", "GAMES/A-F/Example_Tune.sid", "GAMES/A-F/KEPT.DAT", "DEMOS", "DEMOS/x.sid", "README.TXT"});
  const std::string list =
      "#EXTM3U\r\n"
      "#EXTINF:-1,Caf\xE9 (Latin-1, untouched)\r\n"
      "../chiptree/games/a-f/example.dat\r\n"
      "  GAMES\\A-F\\GONE.DAT  \r\n"            // moved, then deleted: not found
      "/music/chiptree/GAMES/A-F/KEPT.DAT\r\n"  // not moved, and there: nothing to say
      "../chiptree/GAMES/A-F/NEVER.DAT\r\n"     // a tune's path the moves never reached
      "../chiptree/GAMES/A-F/notes.txt\r\n"     // no tune's: left alone in silence
      "demos/x.sid\r\n"
      "DEMOS/x.sid\r\n"  // written after the conversion already
      "../chiptree/README.TXT";
  RelinkedList relinked = RelinkList(list, LIST_M3U, Moves(), entries.Test());
  EXPECT_EQ(
      "#EXTM3U\r\n"
      "#EXTINF:-1,Caf\xE9 (Latin-1, untouched)\r\n"
      "../chiptree/GAMES/A-F/Example_Tune.sid\r\n"
      "  GAMES\\A-F\\GONE.DAT  \r\n"
      "/music/chiptree/GAMES/A-F/KEPT.DAT\r\n"
      "../chiptree/GAMES/A-F/NEVER.DAT\r\n"
      "../chiptree/GAMES/A-F/notes.txt\r\n"
      "DEMOS/x.sid\r\n"
      "DEMOS/x.sid\r\n"
      "../chiptree/README.TXT",
      relinked.strText);
  ASSERT_EQ(2u, relinked.vChanges.size());
  EXPECT_EQ("../chiptree/games/a-f/example.dat", relinked.vChanges[0].strOld);
  EXPECT_EQ("../chiptree/GAMES/A-F/Example_Tune.sid", relinked.vChanges[0].strNew);
  EXPECT_EQ("demos/x.sid", relinked.vChanges[1].strOld);
  EXPECT_EQ(1, relinked.iNotFound);
  EXPECT_EQ(1, relinked.iNotInMap);
  ASSERT_EQ(2u, relinked.vLeft.size());
  EXPECT_EQ(PATH_NOT_FOUND, relinked.vLeft[0].eTrouble);
  EXPECT_EQ("GAMES\\A-F\\GONE.DAT", relinked.vLeft[0].strPath);
  EXPECT_EQ(PATH_NOT_IN_MAP, relinked.vLeft[1].eTrouble);
  EXPECT_EQ("../chiptree/GAMES/A-F/NEVER.DAT", relinked.vLeft[1].strPath);
}

// The longest tail of names the moves know is tried first, but only one
// whose new form is there is taken: a folder above the collection may bear
// a name of the collection.
TEST(ListRelink, TakesTheLongestTailWhoseNewFormIsThere) {
  Entries entries({"DEMOS", "DEMOS/x.sid", "GAMES/A-F/Example_Tune.sid"});
  RelinkedList relinked = RelinkList("/home/demos/chiptree/demos/x.sid\nC:\\demos\\GAMES\\A-F\\EXAMPLE.DAT\n",
                                     LIST_PLAIN, Moves(), entries.Test());
  EXPECT_EQ("/home/demos/chiptree/DEMOS/x.sid\nC:\\demos\\GAMES\\A-F\\Example_Tune.sid\n", relinked.strText);
  EXPECT_EQ(0, relinked.iNotFound);
}

TEST(ListRelink, AListWithNothingToChangeComesBackAsItWas) {
  Entries entries({"GAMES/A-F/Example_Tune.sid"});
  const std::string list = "\xEF\xBB\xBF[playlist]\nFile1=GAMES/A-F/Example_Tune.sid\nNumberOfEntries=1";
  RelinkedList relinked = RelinkList(list, LIST_PLS, Moves(), entries.Test());
  EXPECT_EQ(list, relinked.strText);
  EXPECT_TRUE(relinked.vChanges.empty());
  EXPECT_TRUE(relinked.vLeft.empty());
}

}  // namespace
