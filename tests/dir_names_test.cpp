// Checks the built-in directory rename table against the rules its rows must
// keep, so that an edit that breaks one fails here rather than in a user's
// collection.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run/dir_names.h"
#include "support/texts.h"

namespace {

const size_t kRows = 286;
const size_t kBuffLen = 1024;  // size of the pass's path buffers

struct Pair {
  DirSection section;
  std::string old_name;
  std::string new_name;
};

// One rename: a single pair, or two pairs through a temporary name when
// only the letter case changes.
struct Rename {
  size_t first_pair;
  bool case_only;
  DirSection section;
  std::string old_name;
  std::string temp;  // empty for a one-step rename
  std::string final_name;
};

struct Table {
  std::vector<Pair> pairs;
  size_t various;  // index of the pair whose old name is "various"
  std::vector<Rename> renames;
};

bool EqualNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

std::vector<std::string> Components(const std::string& s) {
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string LastComponent(const std::string& s) { return Components(s).back(); }

// Everything before the last backslash, empty for a single component.
std::string Parent(const std::string& s) {
  size_t cut = s.rfind('\\');
  return cut == std::string::npos ? std::string() : s.substr(0, cut);
}

bool IsChild(const std::string& s) { return s.find('\\') != std::string::npos; }

std::string Temporary(const std::string& final_name) {
  std::string last = LastComponent(final_name);
  std::string temp = last.size() < 8 ? last + "_" : last.substr(0, 7) + "_";
  std::string parent = Parent(final_name);
  return parent.empty() ? temp : parent + "\\" + temp;
}

// A null name reads as empty, which the first test reports.
std::string Text(const char* name) { return name ? name : ""; }

// The section a pair must carry for its place around the two various pairs.
DirSection SectionAt(size_t pair, size_t various) {
  if (pair < various) return SECTION_TOP;
  return pair < various + 2 ? SECTION_VARIOUS : SECTION_IN_VARIOUS;
}

std::vector<Rename> Classify(const std::vector<Pair>& pairs) {
  std::vector<Rename> renames;
  size_t i = 0;
  while (i < pairs.size()) {
    const Pair& p = pairs[i];
    DirSection section = p.section;
    if (i + 1 < pairs.size() && p.new_name == pairs[i + 1].old_name && EqualNoCase(p.old_name, pairs[i + 1].new_name) &&
        p.new_name == Temporary(pairs[i + 1].new_name)) {
      renames.push_back({i, true, section, p.old_name, p.new_name, pairs[i + 1].new_name});
      i += 2;
    } else {
      renames.push_back({i, false, section, p.old_name, "", p.new_name});
      i += 1;
    }
  }
  return renames;
}

Table ReadTable() {
  Table t;
  for (size_t i = 0; i < DIR_NAMES_COUNT; ++i) {
    const DirRename& row = szDir_Names[i];
    t.pairs.push_back({row.eSection, Text(row.szOld), Text(row.szNew)});
  }
  t.various = t.pairs.size();
  for (size_t i = 0; i < t.pairs.size(); ++i) {
    if (t.pairs[i].old_name == "various") {
      t.various = i;
      break;
    }
  }
  t.renames = Classify(t.pairs);
  return t;
}

const Table& TheTable() {
  static const Table table = ReadTable();
  return table;
}

// Top level and VARIOUS are different directories; a child lives in its
// parent's directory.
std::string DirectoryOf(const Rename& r) {
  return (r.section == SECTION_IN_VARIOUS ? "VARIOUS\\" : ".\\") + Upper(Parent(r.final_name));
}

// Indexes into renames of the two adjacent one-step renames that share a
// final name.
std::vector<size_t> TwoSpellings(const std::vector<Rename>& renames) {
  std::vector<size_t> found;
  for (size_t k = 0; k + 1 < renames.size(); ++k) {
    const Rename& a = renames[k];
    const Rename& b = renames[k + 1];
    if (!a.case_only && !b.case_only && a.section == b.section && EqualNoCase(a.final_name, b.final_name)) {
      found.push_back(k);
    }
  }
  return found;
}

std::string Show(const Pair& p) { return p.old_name + " -> " + p.new_name; }

TEST(DirNamesTable, HoldsRowsOfTwoTexts) {
  EXPECT_EQ(DIR_NAMES_COUNT, kRows);
  for (const Pair& p : TheTable().pairs) {
    EXPECT_FALSE(p.old_name.empty()) << Show(p);
    EXPECT_FALSE(p.new_name.empty()) << Show(p);
  }
}

TEST(DirNamesTable, SectionsHold107And2And177Pairs) {
  const Table& t = TheTable();
  ASSERT_EQ(t.pairs.size(), 286u);
  ASSERT_EQ(t.various, 107u);
  EXPECT_EQ(t.pairs[107].new_name, "VARIOUS_");
  EXPECT_EQ(t.pairs[108].old_name, "VARIOUS_");
  EXPECT_EQ(t.pairs[108].new_name, "VARIOUS");
  EXPECT_EQ(t.pairs.size() - t.various - 2, 177u);

  std::map<DirSection, size_t> pairs_per_section;
  for (const Pair& p : t.pairs) pairs_per_section[p.section] += 1;
  EXPECT_EQ(pairs_per_section[SECTION_TOP], 107u);
  EXPECT_EQ(pairs_per_section[SECTION_VARIOUS], 2u);
  EXPECT_EQ(pairs_per_section[SECTION_IN_VARIOUS], 177u);
}

TEST(DirNamesTable, Has82OneStepAnd102CaseOnlyRenames) {
  const Table& t = TheTable();
  size_t one_step = 0;
  size_t case_only = 0;
  std::map<DirSection, size_t> renames_per_section;
  for (const Rename& r : t.renames) {
    (r.case_only ? case_only : one_step) += 1;
    renames_per_section[r.section] += 1;
    if (r.case_only) {
      EXPECT_EQ(t.pairs[r.first_pair + 1].section, r.section)
          << "case-only rename across a section end: " << r.old_name;
    }
  }
  EXPECT_EQ(one_step, 82u);
  EXPECT_EQ(case_only, 102u);
  EXPECT_EQ(one_step + 2 * case_only, t.pairs.size());

  ASSERT_EQ(renames_per_section[SECTION_VARIOUS], 1u);
  for (const Rename& r : t.renames) {
    if (r.section == SECTION_VARIOUS) {
      EXPECT_TRUE(r.case_only);
      EXPECT_EQ(r.old_name, "various");
    }
  }
}

TEST(DirNamesTable, CaseOnlyRenamesChangeOnlyCaseAndOneStepRenamesMore) {
  for (const Rename& r : TheTable().renames) {
    if (r.case_only) {
      EXPECT_NE(r.old_name, r.final_name) << "nothing to rename: " << r.old_name;
      EXPECT_LE(LastComponent(r.final_name).size(), 8u) << r.final_name;
      EXPECT_LE(LastComponent(r.temp).size(), 8u) << r.temp;
      EXPECT_EQ(r.temp, Temporary(r.final_name));
    } else {
      EXPECT_FALSE(EqualNoCase(r.old_name, r.final_name)) << "case-only rename in one step: " << r.old_name;
      // Final names never end like a temporary, so a case-only rename
      // with a mistyped temporary cannot pass as two one-step renames.
      EXPECT_NE(r.final_name.back(), '_') << r.old_name << " -> " << r.final_name;
    }
  }
}

TEST(DirNamesTable, ChildrenFollowTheirParentsFinalRenameAndNameItSo) {
  const Table& t = TheTable();
  size_t child_pairs = 0;
  for (const Pair& p : t.pairs) {
    if (IsChild(p.old_name)) ++child_pairs;
    EXPECT_EQ(IsChild(p.old_name), IsChild(p.new_name)) << Show(p);
  }
  EXPECT_EQ(child_pairs, 42u);

  const Rename* parent = nullptr;  // the last rename of a directory, not a child
  std::vector<const Rename*> parents_with_children;
  for (const Rename& r : t.renames) {
    if (!IsChild(r.old_name)) {
      parent = &r;
      continue;
    }
    ASSERT_NE(parent, nullptr) << r.old_name;
    EXPECT_EQ(parent->section, r.section) << r.old_name;
    EXPECT_EQ(Parent(r.old_name), parent->final_name) << r.old_name;
    EXPECT_EQ(Parent(r.final_name), parent->final_name) << r.final_name;
    if (parents_with_children.empty() || parents_with_children.back() != parent) {
      parents_with_children.push_back(parent);
    }
  }

  // Renamed again later, the parent would leave its children's paths behind.
  for (const Rename* p : parents_with_children) {
    for (const Rename& later : t.renames) {
      if (later.first_pair <= p->first_pair || later.section != p->section) continue;
      EXPECT_FALSE(EqualNoCase(later.old_name, p->final_name))
          << p->final_name << " renamed again by " << later.old_name;
    }
  }
}

TEST(DirNamesTable, OneShortNameHasTwoSpellingsWithOneFinalName) {
  const std::vector<Rename>& renames = TheTable().renames;
  std::vector<size_t> found = TwoSpellings(renames);
  ASSERT_EQ(found.size(), 1u);
  const Rename& a = renames[found[0]];
  const Rename& b = renames[found[0] + 1];
  EXPECT_EQ(a.final_name, b.final_name);
  std::multiset<size_t> lengths = {LastComponent(a.old_name).size(), LastComponent(b.old_name).size()};
  EXPECT_EQ(lengths, (std::multiset<size_t>{8, 9}));
}

TEST(DirNamesTable, TextsKeepTheLengthLimitsAndCharacterSet) {
  size_t nine_character_old_names = 0;
  for (const Pair& p : TheTable().pairs) {
    for (const std::string* text : {&p.old_name, &p.new_name}) {
      std::vector<std::string> parts = Components(*text);
      EXPECT_LE(parts.size(), 2u) << *text;
      for (const std::string& part : parts) {
        EXPECT_FALSE(part.empty()) << *text;
        for (char c : part) {
          bool allowed =
              (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
          EXPECT_TRUE(allowed) << "character " << c << " in " << *text;
        }
      }
    }
    size_t old_last = LastComponent(p.old_name).size();
    if (old_last == 9) ++nine_character_old_names;
    EXPECT_LE(old_last, 9u) << p.old_name;
    EXPECT_LE(LastComponent(p.new_name).size(), 20u) << p.new_name;
    EXPECT_LE(p.new_name.size(), 29u) << p.new_name;

    // Both paths the pass can build from this pair, each with the longer
    // prefix of the rows inside VARIOUS, fit side by side in one of its path
    // buffers with characters to spare: every row stays far from the limit.
    const size_t kSpare = 5;
    std::string both_paths = ".\\VARIOUS\\" + p.old_name + " VARIOUS\\" + p.new_name;
    EXPECT_LT(both_paths.size() + kSpare, kBuffLen) << Show(p);
  }
  // Only the longer of the two spellings exceeds the short-name limit.
  EXPECT_EQ(nine_character_old_names, 1u);
}

TEST(DirNamesTable, CategoryRowsStandAsStoredAndInOrder) {
  struct Row {
    const char* old_name;
    const char* new_name;
    bool right_after_previous;  // second pair of a case-only rename
  };
  const Row rows[] = {
      {"demos", "DEMOS_", false},
      {"DEMOS_", "DEMOS", true},
      {"DEMOS\\unknown", "DEMOS\\UNKNOWN_", false},
      {"DEMOS\\UNKNOWN_", "DEMOS\\UNKNOWN", true},
      {"documnts", "DOCUMENTS", false},
      {"games", "GAMES_", false},
      {"GAMES_", "GAMES", true},
      {"GAMES\\a-f", "GAMES\\A-F_", false},
      {"GAMES\\A-F_", "GAMES\\A-F", true},
      {"GAMES\\g-l", "GAMES\\G-L_", false},
      {"GAMES\\G-L_", "GAMES\\G-L", true},
      {"GAMES\\m-r", "GAMES\\M-R_", false},
      {"GAMES\\M-R_", "GAMES\\M-R", true},
      {"GAMES\\s-z", "GAMES\\S-Z_", false},
      {"GAMES\\S-Z_", "GAMES\\S-Z", true},
      {"various", "VARIOUS_", false},
      {"VARIOUS_", "VARIOUS", true},
  };
  const Table& t = TheTable();
  size_t from = 0;
  size_t previous = 0;
  for (const Row& row : rows) {
    size_t at = from;
    while (at < t.pairs.size() && !(t.pairs[at].old_name == row.old_name && t.pairs[at].new_name == row.new_name)) {
      ++at;
    }
    ASSERT_LT(at, t.pairs.size()) << "missing or out of order: " << row.old_name;
    if (row.right_after_previous) {
      EXPECT_EQ(at, previous + 1) << row.old_name;
    }
    EXPECT_LE(at, t.various + 1) << row.old_name;
    previous = at;
    from = at + 1;
  }

  size_t documents_renames = 0;
  for (const Rename& r : t.renames) {
    if (r.old_name != "documnts") continue;
    ++documents_renames;
    EXPECT_FALSE(r.case_only);
    EXPECT_EQ(r.section, SECTION_TOP);
  }
  EXPECT_EQ(documents_renames, 1u);
}

TEST(DirNamesTable, SentinelDirectoryGetsALongNameInOneStep) {
  size_t found = 0;
  for (const Rename& r : TheTable().renames) {
    if (!EqualNoCase(r.old_name, "TERVASK")) continue;
    ++found;
    EXPECT_EQ(r.section, SECTION_TOP);
    EXPECT_FALSE(r.case_only);
    EXPECT_FALSE(IsChild(r.final_name));
    EXPECT_GT(r.final_name.size(), 8u) << r.final_name;
  }
  EXPECT_EQ(found, 1u);
}

TEST(DirNamesTable, SectionInsideVariousStartsRightAfterTheSecondVariousPair) {
  const Table& t = TheTable();
  for (size_t i = 0; i < t.pairs.size(); ++i) {
    const Pair& p = t.pairs[i];
    // Sections one after the other: top level, the two various pairs, then
    // everything inside VARIOUS.
    EXPECT_EQ(p.section, SectionAt(i, t.various)) << Show(p);
    EXPECT_EQ(p.old_name.find("VARIOUS_") != std::string::npos, i == t.various + 1) << Show(p);
    if (p.section == SECTION_VARIOUS) continue;
    EXPECT_EQ(p.new_name.find("VARIOUS_"), std::string::npos) << Show(p);
    if (p.section == SECTION_IN_VARIOUS) {
      // Written relative to VARIOUS: the pass adds the prefix itself.
      EXPECT_FALSE(EqualNoCase(Components(p.old_name).front(), "VARIOUS")) << Show(p);
      EXPECT_FALSE(EqualNoCase(Components(p.new_name).front(), "VARIOUS")) << Show(p);
    }
  }
}

TEST(DirNamesPaths, EachSectionGivesThePathsThePassHandsOn) {
  struct Case {
    DirRename row;
    const char* source;
    const char* target;
  };
  const Case cases[] = {
      {{SECTION_TOP, "GAMES\\a-f", "GAMES\\A-F_"}, ".\\GAMES\\a-f", "GAMES\\A-F_"},
      {{SECTION_VARIOUS, "VARIOUS_", "VARIOUS"}, ".\\VARIOUS_", "VARIOUS"},
      {{SECTION_IN_VARIOUS, "BIKESK\\geihex", "BIKESK\\Geihex_Keiwekan"},
       ".\\VARIOUS\\BIKESK\\geihex",
       "VARIOUS\\BIKESK\\Geihex_Keiwekan"},
  };
  for (const Case& c : cases) {
    char source[BUFF_LEN];
    char target[BUFF_LEN];
    ASSERT_TRUE(RenamePaths(c.row, source, target)) << c.source;
    EXPECT_STREQ(source, c.source);
    EXPECT_STREQ(target, c.target);
  }
}

TEST(DirNamesPaths, PathThatWouldNotFitIsRefused) {
  // The longest name of each kind that still leaves room for its prefix
  // and the terminator.
  struct Case {
    DirSection section;
    bool old_is_long;
    size_t longest;
  };
  const size_t room = BUFF_LEN - 1;
  const Case cases[] = {
      {SECTION_TOP, true, room - 2},  // after ".\\"
      {SECTION_TOP, false, room},
      {SECTION_IN_VARIOUS, true, room - 10},  // after ".\\VARIOUS\\"
      {SECTION_IN_VARIOUS, false, room - 8},  // after "VARIOUS\\"
  };
  for (const Case& c : cases) {
    for (size_t length : {c.longest, c.longest + 1}) {
      std::string name(length, 'x');
      DirRename row = {c.section, c.old_is_long ? name.c_str() : "old", c.old_is_long ? "new" : name.c_str()};
      char source[BUFF_LEN];
      char target[BUFF_LEN];
      EXPECT_EQ(RenamePaths(row, source, target), length == c.longest)
          << "section " << c.section << (c.old_is_long ? ", old name of " : ", new name of ") << length;
    }
  }
}

TEST(DirNamesTable, NoTwoRenamesMeetInOneDirectory) {
  const std::vector<Rename>& renames = TheTable().renames;
  std::vector<size_t> spellings = TwoSpellings(renames);
  ASSERT_EQ(spellings.size(), 1u);
  const size_t shared_final = spellings[0] + 1;  // the second spelling's rename

  std::map<std::string, std::vector<const Rename*>> by_directory;
  for (const Rename& r : renames) by_directory[DirectoryOf(r)].push_back(&r);

  for (const auto& entry : by_directory) {
    const std::vector<const Rename*>& dir = entry.second;
    std::set<std::string> olds;
    std::set<std::string> finals;
    for (const Rename* r : dir) {
      EXPECT_TRUE(olds.insert(Upper(r->old_name)).second) << "old name twice: " << r->old_name;
      bool shares = r == &renames[shared_final];
      EXPECT_EQ(finals.insert(Upper(r->final_name)).second, !shares) << "final name twice: " << r->final_name;
    }
    std::set<std::string> temps;
    for (const Rename* r : dir) {
      if (!r->case_only) continue;
      std::string temp = Upper(r->temp);
      EXPECT_TRUE(temps.insert(temp).second) << "temporary twice: " << r->temp;
      EXPECT_EQ(olds.count(temp), 0u) << "temporary is an old name: " << r->temp;
      EXPECT_EQ(finals.count(temp), 0u) << "temporary is a final name: " << r->temp;
    }
    // A directory moved onto another's old name would be moved again.
    for (const Rename* a : dir) {
      for (const Rename* b : dir) {
        if (a == b) continue;
        EXPECT_FALSE(EqualNoCase(a->old_name, b->final_name)) << a->old_name << " is the final name of " << b->old_name;
      }
    }
  }
}

}  // namespace
