// Tests of the directory rename pass over whole collection trees built from
// the rename table itself, so that a table edit is covered without touching
// these tests.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "run/dir_names.h"
#include "run/dir_rename.h"
#include "services/path_utils.h"
#include "services/run_state.h"
#include "support/in_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

std::string RunPass() {
  CoutCapture capture;
  RunState run;
  RenameDirectories(run);
  return capture.Text();
}

std::string Slashed(const char* szText) {
  std::string s = szText;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// One directory's renames: a single pair, or the two pairs of a case-only
// rename through its temporary. Texts use '/' and carry "VARIOUS/" in front
// when the pass builds them inside VARIOUS.
struct Chain {
  std::string old_text;      // source of the first pair, without "./"
  std::string first_target;  // target of the first pair
  std::string final_path;
  bool case_only = false;
  bool inside_various = false;
  int parent = -1;  // the chain that gives the parent directory its final name
  std::vector<int> children;
};

std::vector<Chain> ReadChains() {
  std::vector<Chain> chains;
  for (std::size_t i = 0; i < DIR_NAMES_COUNT; ++i) {
    const DirRename& row = szDir_Names[i];
    std::string old_text = Slashed(row.szOld);
    std::string new_text = Slashed(row.szNew);
    // Built here from the section itself, not by the pass's own helper, so
    // that a fault in the helper shows.
    bool bInside = row.eSection == SECTION_IN_VARIOUS;
    if (bInside) {
      old_text = "VARIOUS/" + old_text;
      new_text = "VARIOUS/" + new_text;
    }
    if (!chains.empty() && old_text == chains.back().final_path) {
      chains.back().final_path = new_text;  // second step, from the temporary
      chains.back().case_only = true;
      continue;
    }
    Chain chain;
    chain.old_text = old_text;
    chain.first_target = new_text;
    chain.final_path = new_text;
    chain.inside_various = bInside;
    chains.push_back(chain);
  }
  for (std::size_t i = 0; i < chains.size(); ++i) {
    std::string parent_dir = ParentOf(chains[i].old_text);
    if (parent_dir.empty()) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (chains[j].final_path == parent_dir) chains[i].parent = static_cast<int>(j);
    }
    if (chains[i].parent >= 0)
      chains[static_cast<std::size_t>(chains[i].parent)].children.push_back(static_cast<int>(i));
  }
  return chains;
}

// A release 1.6 collection to build, and what the pass must make of it.
struct Layout {
  std::vector<Chain> chains;
  std::vector<bool> present;          // whose 1.6 directory is made
  std::vector<std::string> old_path;  // where it lies in 1.6
  std::vector<bool> stays;            // expected to keep its 1.6 path
};

enum Spelling { AS_TABLE, ALL_UPPER };

// iAlreadyFinal: the chain whose 1.6 directory is already spelled as its
// final name, or -1.
Layout MakeLayout(std::size_t uSpelling, Spelling eSpelling, int iAlreadyFinal) {
  Layout layout;
  layout.chains = ReadChains();
  const std::vector<Chain>& chains = layout.chains;
  std::size_t n = chains.size();
  layout.present.assign(n, true);
  layout.old_path.assign(n, "");
  layout.stays.assign(n, false);
  // Of two spellings that share one final name only one can be on the disk.
  std::map<std::string, std::vector<std::size_t>> by_final;
  for (std::size_t i = 0; i < n; ++i) by_final[chains[i].final_path].push_back(i);
  for (const auto& entry : by_final) {
    for (std::size_t k = 0; k < entry.second.size(); ++k) {
      if (entry.second.size() > 1 && k != uSpelling) layout.present[entry.second[k]] = false;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = NameOf(chains[i].old_text);
    if (static_cast<int>(i) == iAlreadyFinal) name = NameOf(chains[i].final_path);
    if (eSpelling == ALL_UPPER) name = Upper(name);
    int iParent = chains[i].parent;
    layout.old_path[i] = iParent < 0 ? name : layout.old_path[static_cast<std::size_t>(iParent)] + "/" + name;
  }
  return layout;
}

// Marks a chain as unable to move; its children then stay under its old name.
void KeepsOldName(Layout& layout, std::size_t uChain) {
  layout.stays[uChain] = true;
  for (int iChild : layout.chains[uChain].children) KeepsOldName(layout, static_cast<std::size_t>(iChild));
}

const char* const KEPT_FILE = "kept.txt";

void BuildTree(const Layout& layout) {
  for (std::size_t i = 0; i < layout.chains.size(); ++i) {
    if (!layout.present[i]) continue;
    MakeDir(layout.old_path[i]);
    WriteFile(layout.old_path[i] + "/" + KEPT_FILE, "from " + layout.old_path[i]);
  }
}

std::set<std::string> ExpectedDirs(const Layout& layout) {
  std::set<std::string> dirs;
  for (std::size_t i = 0; i < layout.chains.size(); ++i) {
    if (!layout.present[i]) continue;
    dirs.insert(layout.stays[i] ? layout.old_path[i] : layout.chains[i].final_path);
  }
  return dirs;
}

std::map<std::string, std::string> ExpectedFiles(const Layout& layout) {
  std::map<std::string, std::string> files;
  for (std::size_t i = 0; i < layout.chains.size(); ++i) {
    if (!layout.present[i]) continue;
    std::string dir = layout.stays[i] ? layout.old_path[i] : layout.chains[i].final_path;
    files[dir + "/" + KEPT_FILE] = "from " + layout.old_path[i];
  }
  return files;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The first chain that passes the test, or -1.
template <typename Test>
int FirstChain(const std::vector<Chain>& chains, Test test) {
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (test(chains[i])) return static_cast<int>(i);
  }
  return -1;
}

int FirstCaseOnlyParent(const std::vector<Chain>& chains) {
  return FirstChain(chains, [](const Chain& c) { return c.case_only && !c.children.empty(); });
}

int LastCaseOnlyLeaf(const std::vector<Chain>& chains) {
  int iFound = -1;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (chains[i].case_only && chains[i].children.empty() && chains[i].parent >= 0) iFound = static_cast<int>(i);
  }
  return iFound;
}

int FirstOneStepTopLeaf(const std::vector<Chain>& chains) {
  return FirstChain(chains, [](const Chain& c) { return !c.case_only && c.parent < 0 && c.children.empty(); });
}

int FirstOneStepTopParent(const std::vector<Chain>& chains) {
  return FirstChain(chains, [](const Chain& c) { return !c.case_only && c.parent < 0 && !c.children.empty(); });
}

// ---- A whole release 1.6 tree -----------------------------------------------

enum AlreadyFinal { NONE, CASE_ONLY_PARENT, CASE_ONLY_LEAF };

struct TreeCase {
  const char* szWhat;
  std::size_t uSpelling;  // which of two spellings lies on the disk
  Spelling eSpelling;
  AlreadyFinal eAlreadyFinal;
};

const TreeCase kTreeCases[] = {
    {"first spelling, a parent already in its final case", 0, AS_TABLE, CASE_ONLY_PARENT},
    {"second spelling, a child already in its final case", 1, AS_TABLE, CASE_ONLY_LEAF},
    {"every old name in upper case on the disk", 0, ALL_UPPER, NONE},
};

int AlreadyFinalChain(const std::vector<Chain>& chains, AlreadyFinal eAlready) {
  if (eAlready == CASE_ONLY_PARENT) return FirstCaseOnlyParent(chains);
  if (eAlready == CASE_ONLY_LEAF) return LastCaseOnlyLeaf(chains);
  return -1;
}

Layout LayoutFor(const TreeCase& tc) {
  return MakeLayout(tc.uSpelling, tc.eSpelling, AlreadyFinalChain(ReadChains(), tc.eAlreadyFinal));
}

TEST(DirRenamePass, WholeTreeEndsUnderFinalNamesWithEveryFile) {
  for (const TreeCase& tc : kTreeCases) {
    SCOPED_TRACE(tc.szWhat);
    if (tc.eAlreadyFinal != NONE) {
      ASSERT_NE(AlreadyFinalChain(ReadChains(), tc.eAlreadyFinal), -1);
    }
    TempTree tree;
    Layout layout = LayoutFor(tc);
    BuildTree(layout);
    // Every 1.6 name is distinct on the disk, so nothing was merged while building.
    ASSERT_EQ(Directories(".").size(), ExpectedDirs(layout).size());

    EXPECT_EQ(RunPass(), "");
    EXPECT_EQ(Directories("."), ExpectedDirs(layout));
    EXPECT_EQ(Snapshot("."), ExpectedFiles(layout));
  }
}

TEST(DirRenamePass, SecondPassLeavesConvertedTreeAsItIs) {
  for (const TreeCase& tc : kTreeCases) {
    SCOPED_TRACE(tc.szWhat);
    TempTree tree;
    Layout layout = LayoutFor(tc);
    BuildTree(layout);
    ASSERT_EQ(RunPass(), "");
    std::set<std::string> dirs = Directories(".");
    std::map<std::string, std::string> files = Snapshot(".");

    EXPECT_EQ(RunPass(), "");
    EXPECT_EQ(Directories("."), dirs);
    EXPECT_EQ(Snapshot("."), files);

    // And once more: nothing is remembered between runs.
    EXPECT_EQ(RunPass(), "");
    EXPECT_EQ(Directories("."), dirs);
    EXPECT_EQ(Snapshot("."), files);
  }
}

// ---- Renames that cannot be done ----------------------------------------------

TEST(DirRenamePass, ExistingTargetKeepsSourceAndPassGoesOn) {
  // In upper case on the disk the message names the directory as it is spelled there.
  for (Spelling eSpelling : {AS_TABLE, ALL_UPPER}) {
    SCOPED_TRACE(eSpelling == AS_TABLE ? "old names as in the table" : "old names in upper case");
    TempTree tree;
    Layout layout = MakeLayout(0, eSpelling, -1);
    int iLeaf = FirstOneStepTopLeaf(layout.chains);
    int iParent = FirstOneStepTopParent(layout.chains);
    ASSERT_NE(iLeaf, -1);
    ASSERT_NE(iParent, -1);
    // In table order, as their messages must come.
    std::vector<std::size_t> blocked = {static_cast<std::size_t>(iLeaf), static_cast<std::size_t>(iParent)};
    if (iParent < iLeaf) std::swap(blocked[0], blocked[1]);
    for (std::size_t uChain : blocked) KeepsOldName(layout, uChain);
    BuildTree(layout);
    // Directories already under the final names, holding something of their own.
    std::set<std::string> dirs = ExpectedDirs(layout);
    std::map<std::string, std::string> files = ExpectedFiles(layout);
    for (std::size_t uChain : blocked) {
      const std::string& final_path = layout.chains[uChain].final_path;
      MakeDir(final_path);
      WriteFile(final_path + "/mine.txt", "was here first");
      dirs.insert(final_path);
      files[final_path + "/mine.txt"] = "was here first";
    }

    std::vector<std::string> lines = Lines(RunPass());

    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t uChain = blocked[k];
      std::string prefix =
          P("Could not rename ./" + layout.old_path[uChain] + " to " + layout.chains[uChain].first_target) + ": ";
      EXPECT_TRUE(StartsWith(lines[k], prefix)) << lines[k];
      EXPECT_GT(lines[k].size(), prefix.size()) << "no reason given";
    }
    EXPECT_EQ(Directories("."), dirs);
    EXPECT_EQ(Snapshot("."), files);
    // The children stay under the parent's old name; none went into the blocker.
    EXPECT_EQ(ListNames(layout.chains[static_cast<std::size_t>(iParent)].final_path),
              std::vector<std::string>{"mine.txt"});
  }
}

TEST(DirRenamePass, CollectionWithoutVariousSkipsItsSection) {
  TempTree tree;
  Layout layout = MakeLayout(0, AS_TABLE, -1);
  for (std::size_t i = 0; i < layout.chains.size(); ++i) {
    const Chain& c = layout.chains[i];
    if (c.inside_various || c.final_path == "VARIOUS") layout.present[i] = false;
  }
  // A top-level directory that only the section inside VARIOUS names: renamed
  // only if the pass had left the top level behind wrongly.
  std::set<std::string> top_names;
  for (const Chain& c : layout.chains) {
    if (!c.inside_various) {
      top_names.insert(Upper(NameOf(c.old_text)));
      top_names.insert(Upper(NameOf(c.first_target)));
      top_names.insert(Upper(NameOf(c.final_path)));
    }
  }
  int iStray = FirstChain(layout.chains, [&](const Chain& c) {
    return c.inside_various && ParentOf(c.old_text) == "VARIOUS" && !top_names.count(Upper(NameOf(c.old_text)));
  });
  ASSERT_NE(iStray, -1);
  std::string stray = NameOf(layout.chains[static_cast<std::size_t>(iStray)].old_text);
  BuildTree(layout);
  MakeDir(stray);
  WriteFile(stray + "/" + KEPT_FILE, "stray");

  EXPECT_EQ(RunPass(), "");
  std::set<std::string> dirs = ExpectedDirs(layout);
  dirs.insert(stray);
  EXPECT_EQ(Directories("."), dirs);
  std::map<std::string, std::string> files = ExpectedFiles(layout);
  files[stray + "/" + KEPT_FILE] = "stray";
  EXPECT_EQ(Snapshot("."), files);
}

// ---- Links --------------------------------------------------------------------

#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all

TEST(DirRenamePass, LinkWithOldNameIsNeitherRenamedNorFollowed) {
  TempTree outside;
  MakeDir("elsewhere");
  WriteFile("elsewhere/" + std::string(KEPT_FILE), "outside");
  std::string target = outside.root() + "/elsewhere";
  std::map<std::string, std::string> outside_before = Snapshot(outside.root());

  TempTree tree;
  std::vector<Chain> chains = ReadChains();
  int iLeaf = FirstOneStepTopLeaf(chains);
  ASSERT_NE(iLeaf, -1);
  const Chain& leaf = chains[static_cast<std::size_t>(iLeaf)];
  ASSERT_EQ(symlink(target.c_str(), leaf.old_text.c_str()), 0);

  std::vector<std::string> lines = Lines(RunPass());

  // Found by its name, so the user learns that it was not renamed.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(StartsWith(lines[0], "Could not rename ./" + leaf.old_text + " to " + leaf.first_target + ": "))
      << lines[0];
  EXPECT_EQ(ListNames("."), std::vector<std::string>{leaf.old_text});
  char szLink[4096];
  ssize_t n = readlink(leaf.old_text.c_str(), szLink, sizeof szLink);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(szLink, static_cast<std::size_t>(n)), target);
  EXPECT_EQ(Snapshot(outside.root()), outside_before);
  EXPECT_EQ(ListNames(target), std::vector<std::string>{KEPT_FILE});
}

TEST(DirRenamePass, ChildBehindLinkedParentIsNotRenamed) {
  std::vector<Chain> chains = ReadChains();
  int iParent = FirstOneStepTopParent(chains);
  ASSERT_NE(iParent, -1);
  const Chain& parent = chains[static_cast<std::size_t>(iParent)];
  std::vector<std::string> child_names;
  for (int iChild : parent.children) child_names.push_back(NameOf(chains[static_cast<std::size_t>(iChild)].old_text));

  TempTree outside;
  MakeDir("elsewhere");
  for (const std::string& name : child_names) {
    MakeDir("elsewhere/" + name);
    WriteFile("elsewhere/" + name + "/" + KEPT_FILE, name);
  }
  std::string target = outside.root() + "/elsewhere";
  std::set<std::string> outside_dirs = Directories(outside.root());
  std::map<std::string, std::string> outside_files = Snapshot(outside.root());

  TempTree tree;
  // The children's pairs name the parent by its final name: that is the link.
  ASSERT_EQ(symlink(target.c_str(), parent.final_path.c_str()), 0);

  EXPECT_EQ(RunPass(), "");
  EXPECT_EQ(Directories(outside.root()), outside_dirs);
  EXPECT_EQ(Snapshot(outside.root()), outside_files);
  EXPECT_EQ(ListNames("."), std::vector<std::string>{parent.final_path});
}
#endif

}  // namespace
