// Tests of the moves of a map composed in the order done: where a path
// written before every move leads now, and how much of it the moves know.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "services/move_table.h"
#include "support/texts.h"

namespace {

std::string Joined(const PathNames& vNames) {
  std::string path;
  for (const std::string& name : vNames) path += (path.empty() ? "" : "/") + name;
  return path;
}

MoveTable TableOf(const std::vector<std::pair<std::string, std::string>>& vMoves) {
  MoveTable table;
  for (const auto& move : vMoves) EXPECT_TRUE(table.Add(NamesOf(move.first), NamesOf(move.second))) << move.first;
  return table;
}

// Where the path leads and how many of its names the moves knew; "-" for a
// path the moves did not reach.
std::string Followed(const MoveTable& table, const std::string& path) {
  MoveTable::Followed followed;
  if (!table.Follow(NamesOf(path), 0, followed)) return "-";
  return Joined(followed.vNow) + " (" + std::to_string(followed.uNames) + ")";
}

TEST(MoveTable, ComposesTheMovesInTheOrderDone) {
  // As two sections of a map hold them: directories first, then tunes under
  // their directories' new names; the second section finishes a case rename.
  MoveTable table = TableOf({
      {"caupen", "Caupen_"},
      {"GAMES/A-F/EXAMPLE.DAT", "GAMES/A-F/Example_Tune.sid"},
      {"Caupen_/zorbel.dat", "Caupen_/Zorbel.sid"},
      {"various", "VARIOUS_"},
      {"VARIOUS_", "VARIOUS"},
      {"VARIOUS/huzmin", "VARIOUS/Huzmin"},
      {"Caupen_", "Caupen"},
      {"Caupen/quandle.dat", "Caupen/Quandle.sid"},
      {"ZQ.DAT", "One.sid"},
      {"zq.dat", "Two.sid"},
  });
  struct {
    const char* szPath;
    const char* szWant;
  } const CASES[] = {
      {"GAMES/A-F/EXAMPLE.DAT", "GAMES/A-F/Example_Tune.sid (3)"},
      {"games/a-f/example.dat", "GAMES/A-F/Example_Tune.sid (3)"},
      {"caupen/zorbel.dat", "Caupen/Zorbel.sid (2)"},
      {"CAUPEN/Quandle.DAT", "Caupen/Quandle.sid (2)"},
      {"caupen", "Caupen (1)"},
      {"caupen/other.dat", "Caupen (1)"},  // below a renamed directory: the rest stays as written
      {"caupen/sub/x.dat", "Caupen (1)"},
      {"various/huzmin/x.dat", "VARIOUS/Huzmin (2)"},
      {"various/other/x.dat", "VARIOUS (1)"},
      {"GAMES/A-F/OTHER.DAT", "-"},  // the moves passed it and its directories by
      {"Caupen_/zorbel.dat", "-"},   // a name it bore only for a while
      {"Example_Tune.sid", "-"},
      {"ZQ.DAT", "One.sid (1)"},  // of two names differing in case, the very spelling
      {"zq.dat", "Two.sid (1)"},
      {"Zq.dat", "One.sid (1)"},  // else the one the map met first
      {"", "-"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.szPath);
    EXPECT_EQ(c.szWant, Followed(table, c.szPath));
  }
}

TEST(MoveTable, FollowsFromAnyNameOfThePathOn) {
  MoveTable table = TableOf({{"GAMES/A-F/EXAMPLE.DAT", "GAMES/A-F/Example_Tune.sid"}});
  MoveTable::Followed followed;
  ASSERT_TRUE(table.Follow(NamesOf("home/u/chiptree/GAMES/A-F/EXAMPLE.DAT"), 3, followed));
  EXPECT_EQ("GAMES/A-F/Example_Tune.sid", Joined(followed.vNow));
  EXPECT_EQ(3u, followed.uNames);
  EXPECT_FALSE(table.Follow(NamesOf("home/u/chiptree/GAMES/A-F/EXAMPLE.DAT"), 2, followed));
}

TEST(MoveTable, BytesFromTheHighHalfAreComparedExactly) {
  MoveTable table = TableOf({{"caf\xC3\xA9.dat", "Cafe.sid"}});
  EXPECT_EQ("Cafe.sid (1)", Followed(table, "CAF\xC3\xA9.DAT"));
  EXPECT_EQ("-", Followed(table, "CAF\xC3\x89.DAT"));
}

TEST(MoveTable, RefusesADirectoryMovedInsideItself) {
  MoveTable table;
  EXPECT_TRUE(table.Add(NamesOf("A"), NamesOf("B")));
  EXPECT_FALSE(table.Add(NamesOf("B"), NamesOf("B/C")));
  EXPECT_FALSE(table.Add(NamesOf("B"), NamesOf("b/C/D")));
  EXPECT_TRUE(table.Add(NamesOf("B/x"), NamesOf("x")));
}

}  // namespace
