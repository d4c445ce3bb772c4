// The name index of one open listing: what Find and FindFirstNoCase answer
// after each kind of change, its deletion at the end of the slot table where probe chains wrap
// around, its growth, and a long run of random changes held against a plain
// list searched from front to back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/name_index.h"
#include "platform/names.h"
#include "support/texts.h"

namespace {

constexpr std::uint32_t NONE = NameIndex::NONE;

std::uint32_t FindName(const NameIndex& index, const std::string& name) { return index.Find(name.data(), name.size()); }

// ---- What Find answers after each kind of change ------------------------------

enum Change { ADD, REMOVE, RENAME, MOVED_IN };

struct Step {
  Change eChange;
  const char* szName;        // ADD, RENAME (the new name), MOVED_IN
  std::uint32_t uEntry = 0;  // REMOVE, RENAME
};

struct Question {
  std::string name;  // may go on beyond the length asked
  std::size_t uLength;
  std::uint32_t uWant;
  std::uint32_t uWantFirst;  // of FindFirstNoCase
};

Question Ask(const std::string& name, std::uint32_t uWant) { return {name, name.size(), uWant, uWant}; }
Question Ask(const std::string& name, std::uint32_t uWant, std::uint32_t uWantFirst) {
  return {name, name.size(), uWant, uWantFirst};
}

struct Case {
  const char* szWhat;
  std::vector<Step> vSteps;
  std::vector<Question> vQuestions;
};

Step Add(const char* szName) { return {ADD, szName}; }
Step Remove(std::uint32_t uEntry) { return {REMOVE, "", uEntry}; }
Step Rename(std::uint32_t uEntry, const char* szName) { return {RENAME, szName, uEntry}; }
Step MovedIn(const char* szName) { return {MOVED_IN, szName}; }

void Apply(NameIndex& index, const Step& step) {
  std::size_t uLength = std::strlen(step.szName);
  switch (step.eChange) {
    case ADD: index.Add(step.szName, NODE_FILE); break;
    case REMOVE: index.Remove(step.uEntry); break;
    case RENAME: index.Rename(step.uEntry, step.szName, uLength, NODE_FILE); break;
    case MOVED_IN: index.AddMovedIn(step.szName, uLength, NODE_FILE); break;
  }
}

TEST(NameIndex, FindAnswersAsEachChangeLeftTheDirectory) {
  const std::vector<Case> vCases = {
      {"nothing listed", {}, {Ask("a", NONE), Ask("", NONE)}},
      {"any ASCII case, whole names only",
       {Add("Zorbel.dat")},
       {Ask("Zorbel.dat", 0), Ask("ZORBEL.DAT", 0), Ask("zorbel.dat", 0), Ask("Zorbel.da", NONE),
        Ask("Zorbel.datx", NONE), Ask("Zorbel_dat", NONE)}},
      // Signs one bit away from a letter's other case are no letters.
      {"signs are not folded",
       {Add("a[1]^@")},
       {Ask("A[1]^@", 0), Ask("a{1}^@", NONE), Ask("a[1]~@", NONE), Ask("a[1]^`", NONE)}},
      {"bytes from 0x80 up compared exactly",
       {Add("\xC4rgel.dat"), Add("M\xC3\xA9lodies")},
       {Ask("\xC4RGEL.DAT", 0), Ask("\xE4rgel.dat", NONE), Ask("m\xC3\xA9LODIES", 1), Ask("M\xC3\x89lodies", NONE)}},
      {"the length asked bounds the name",
       {Add("GAMES"), Add("GAMES/A-F")},
       {{"games/a-f", 5, 0, 0}, {"GAMES/A-F", 9, 1, 1}, {"GAMES", 4, NONE, NONE}}},
      {"exact spelling before an earlier case twin",
       {Add("ZQ.DAT"), Add("zq.dat")},
       {Ask("zq.dat", 1, 0), Ask("ZQ.DAT", 0), Ask("Zq.dat", 0)}},
      {"first in listing order among case twins",
       {Add("x"), Add("ZORBEL"), Add("Zorbel"), Add("zorbel"), Remove(0)},
       {Ask("zORBEL", 1), Ask("Zorbel", 2, 1)}},
      {"a removed twin leaves the next one",
       {Add("ZORBEL"), Add("Zorbel"), Add("zorbel"), Remove(1), Remove(0)},
       {Ask("Zorbel", 2), Ask("ZORBEL", 2)}},
      {"a name removed twice is gone once", {Add("a"), Add("b"), Remove(0), Remove(0)}, {Ask("A", NONE), Ask("b", 1)}},
      {"renamed: the new name in its place, the old one gone",
       {Add("old.dat"), Add("other"), Rename(0, "New.sid")},
       {Ask("new.SID", 0), Ask("New.sid", 0), Ask("old.dat", NONE), Ask("other", 1)}},
      {"renamed to another case of its own name",
       {Add("zq.dat"), Rename(0, "ZQ.DAT")},
       {Ask("zq.dat", 0), Ask("Zq.Dat", 0)}},
      {"a renamed entry's exact spelling before a later listed twin",
       {Add("a.dat"), Add("NEW.SID"), Rename(0, "new.sid")},
       {Ask("new.sid", 0), Ask("New.Sid", 0), Ask("NEW.SID", 1, 0)}},
      // A listing read afresh does not offer a name moved in, so the first match leaves it out.
      {"moved in: found by Find only",
       {Add("a"), MovedIn("Tune.sid")},
       {Ask("TUNE.SID", 1, NONE), Ask("Tune.si", NONE)}},
      {"a renamed entry before a later one moved in",
       {Add("a"), Add("b"), MovedIn("x.sid"), Rename(0, "X.SID")},
       {Ask("x.sid", 2, 0), Ask("X.SID", 0)}},
      {"moved in where the same name was removed",
       {Add("t.sid"), Remove(0), MovedIn("T.SID")},
       {Ask("t.sid", 1, NONE)}},
      {"a renamed entry removed",
       {Add("a.dat"), Rename(0, "A.sid"), Remove(0), MovedIn("b.sid")},
       {Ask("A.sid", NONE), Ask("b.sid", 1, NONE)}},
  };
  for (const Case& c : vCases) {
    SCOPED_TRACE(c.szWhat);
    NameIndex index;
    for (const Step& step : c.vSteps) Apply(index, step);
    for (const Question& q : c.vQuestions) {
      SCOPED_TRACE("asked " + q.name.substr(0, q.uLength));
      std::uint32_t uFound = index.Find(q.name.data(), q.uLength);
      EXPECT_EQ(q.uWant, uFound);
      EXPECT_EQ(q.uWantFirst, index.FindFirstNoCase(q.name.data(), q.uLength));
      if (uFound == NONE || uFound != q.uWant) continue;
      EXPECT_TRUE(EqualNoCase(index.Name(uFound), q.name.data(), q.uLength));
    }
  }
}

// ---- Files the run names, known by their hashes ---------------------------------

TEST(NameIndex, AFileTheRunNamedIsFoundByItsHashesUntilTheDiskGivesItsText) {
  NameIndex index;
  for (const char* szName : {"a.dat", "b.dat", "Zorbel.sid", "c.dat"}) index.Add(szName, NODE_FILE);
  index.NameFile(0, "Zorbel.sid", 10);
  index.NameFile(1, "Gone.sid", 8);
  struct {
    const char* szAsked;
    std::uint32_t uWant;
    std::uint32_t uWantFirst;  // of FindFirstNoCase
    bool bSpelled;             // as entry uWant is spelled
  } const QUESTIONS[] = {
      {"Zorbel.sid", 0, 0, true},  // the name given comes before the listed twin, as its place is earlier
      {"ZORBEL.SID", 0, 0, false},    {"gone.sid", 1, 1, false},    {"Gone.sid", 1, 1, true},
      {"Gone.si", NONE, NONE, false}, {"a.dat", NONE, NONE, false},
  };
  for (const auto& q : QUESTIONS) {
    SCOPED_TRACE(q.szAsked);
    std::size_t uLength = std::strlen(q.szAsked);
    ASSERT_EQ(q.uWant, index.Find(q.szAsked, uLength));
    EXPECT_EQ(q.uWantFirst, index.FindFirstNoCase(q.szAsked, uLength));
    if (q.uWant == NONE) continue;
    EXPECT_EQ(nullptr, index.Name(q.uWant));
    EXPECT_EQ(q.bSpelled, index.IsSpelled(q.uWant, q.szAsked, uLength));
    EXPECT_TRUE(index.IsNotOffered(q.uWant));
    EXPECT_EQ(NODE_FILE, index.Kind(q.uWant));
  }
  // The disk shows the names: only the very spelling gives an entry its text.
  index.TakeText("ZORBEL.SID", 10);
  EXPECT_EQ(nullptr, index.Name(0));
  index.TakeText("Zorbel.sid", 10);
  EXPECT_STREQ("Zorbel.sid", index.Name(0));
  EXPECT_STREQ("Zorbel.sid", index.Name(2)) << "a listed name keeps its own text";
  // Gone.sid was not shown: it is gone, and names given from now on keep their text.
  index.KeepGivenNames();
  EXPECT_TRUE(index.IsGone(1));
  EXPECT_EQ(NONE, FindName(index, "Gone.sid"));
  index.NameFile(3, "New.sid", 7);
  EXPECT_STREQ("New.sid", index.Name(3));
  EXPECT_EQ(3u, FindName(index, "NEW.SID"));
}

// ---- Deletion where probe chains wrap around ----------------------------------

// A name of the form w<number> whose hash has these low twelve bits: in any
// slot table of up to 4096 slots its home is the same slot from the end.
std::string NameWithLowBits(std::uint32_t uLowBits, std::uint32_t& uNext) {
  for (;; ++uNext) {
    char szName[16];
    std::snprintf(szName, sizeof szName, "w%u", uNext);
    if ((NameIndex::HashNoCase(szName, std::strlen(szName)) & 0xFFFu) == uLowBits) {
      ++uNext;
      return szName;
    }
  }
}

// Names whose homes are the last two and the first two slots of a table of
// at most 4096 slots (a handful of names stays far below that): the ones
// homed at the end spill over into the first slots, so every removal order
// moves entries back across the end of the table, or must leave them.
std::vector<std::string> WrappingNames() {
  std::uint32_t uNext = 0;
  std::vector<std::string> vNames;
  for (std::uint32_t uLowBits : {0xFFFu, 0xFFEu, 0xFFFu, 0x000u, 0xFFFu, 0x001u, 0x000u}) {
    vNames.push_back(NameWithLowBits(uLowBits, uNext));
  }
  return vNames;
}

// After every removal, in every order, each name left is found and no
// removed one is.
void RemoveInEveryOrder(const std::vector<std::string>& vNames) {
  std::vector<std::uint32_t> vOrder(vNames.size());
  for (std::uint32_t i = 0; i < vOrder.size(); ++i) vOrder[i] = i;
  do {
    NameIndex index;
    for (const std::string& name : vNames) index.Add(name.c_str(), NODE_FILE);
    std::vector<bool> vGone(vNames.size(), false);
    for (std::uint32_t uRemoved : vOrder) {
      index.Remove(uRemoved);
      vGone[uRemoved] = true;
      for (std::uint32_t i = 0; i < vNames.size(); ++i) {
        std::uint32_t uFound = FindName(index, Upper(vNames[i]));
        if (uFound != (vGone[i] ? NONE : i)) {
          std::string order;
          for (std::uint32_t u : vOrder) order += std::to_string(u) + " ";
          FAIL() << "removing in the order " << order << "lost " << vNames[i] << " (found " << uFound << ")";
        }
      }
    }
  } while (std::next_permutation(vOrder.begin(), vOrder.end()));
}

TEST(NameIndex, RemovalAcrossTheEndOfTheSlotTableKeepsEveryChain) {
  std::vector<std::string> vNames = WrappingNames();
  RemoveInEveryOrder(vNames);
  std::reverse(vNames.begin(), vNames.end());
  RemoveInEveryOrder(vNames);
}

// A rename takes an entry out of a wrapped chain and puts it in again.
TEST(NameIndex, RenameInsideAWrappedChainKeepsEveryName) {
  std::vector<std::string> vNames = WrappingNames();
  for (std::uint32_t uRenamed = 0; uRenamed < vNames.size(); ++uRenamed) {
    for (std::uint32_t uTarget = 0; uTarget < vNames.size(); ++uTarget) {
      if (uTarget == uRenamed) continue;
      NameIndex index;
      for (std::uint32_t i = 0; i < vNames.size(); ++i) {
        if (i != uTarget) index.Add(vNames[i].c_str(), NODE_FILE);
      }
      std::uint32_t uEntry = uRenamed < uTarget ? uRenamed : uRenamed - 1;
      index.Rename(uEntry, vNames[uTarget].c_str(), vNames[uTarget].size(), NODE_FILE);
      SCOPED_TRACE(vNames[uRenamed] + " renamed to " + vNames[uTarget]);
      EXPECT_EQ(NONE, FindName(index, vNames[uRenamed]));
      EXPECT_EQ(uEntry, FindName(index, vNames[uTarget]));
      EXPECT_STREQ(vNames[uTarget].c_str(), index.Name(uEntry));
      for (std::uint32_t i = 0; i < vNames.size(); ++i) {
        if (i == uRenamed || i == uTarget) continue;
        std::uint32_t uWant = i < uTarget ? i : i - 1;
        EXPECT_EQ(uWant, FindName(index, vNames[i])) << vNames[i];
      }
    }
  }
}

// ---- Growth ------------------------------------------------------------------

// Past several thousand names, with removals, renames and names moved in
// between the additions: every table growth and every new block of entries
// and of name text keeps what was there.
// Names of every length around a block's size, listed and given, between
// short ones: each is kept whole, and none spills into another's place.
TEST(NameIndex, NamesAsLongAsABlockOrLongerAreKeptWhole) {
  const std::size_t LENGTHS[] = {1, 65534, 65535, 65536, 70000, 3};
  NameList list;
  for (std::size_t uLength : LENGTHS) list.Add(std::string(uLength, 'a').c_str(), NODE_FILE);
  for (std::size_t u = 0; u < sizeof LENGTHS / sizeof LENGTHS[0]; ++u) {
    EXPECT_EQ(LENGTHS[u], std::strlen(list.Name(static_cast<std::uint32_t>(u)))) << u;
  }
  NameIndex index;
  index.Add("first", NODE_FILE);
  const std::string given(70000, 'G');
  index.Rename(0, given.c_str(), given.size(), NODE_FILE);
  index.Add("last", NODE_FILE);
  EXPECT_EQ(given, index.Name(0));
  EXPECT_STREQ("last", index.Name(1));
}

TEST(NameIndex, GrowthPastThousandsOfNamesKeepsEveryOne) {
  constexpr std::uint32_t NAMES = 12000;
  NameIndex index;
  std::map<std::string, std::uint32_t> mapLive;    // the name in capitals -> its entry
  std::map<std::uint32_t, std::string> mapListed;  // entries as listed -> their text
  std::map<std::uint32_t, std::string> mapGiven;   // entries this run named -> that text
  std::vector<std::string> vGone;
  std::uint32_t uMovedIn = 0;
  auto check = [&]() {
    for (const auto& live : mapLive) {
      std::uint32_t uFound = FindName(index, live.first);
      ASSERT_EQ(live.second, uFound) << live.first;
      auto listed = mapListed.find(uFound);
      const std::string& text = listed == mapListed.end() ? mapGiven.at(uFound) : listed->second;
      ASSERT_STREQ(text.c_str(), index.Name(uFound));
    }
    for (const std::string& gone : vGone) ASSERT_EQ(NONE, FindName(index, gone)) << gone;
  };
  for (std::uint32_t i = 0; i < NAMES; ++i) {
    char szName[32];
    std::snprintf(szName, sizeof szName, i % 2 ? "Tune%05u.dat" : "TUNE%05u.DAT", i);
    std::string name = szName;
    if (i % 1000 == 999) name += std::string(200, i % 3 ? 'x' : 'Y');  // name text crosses its blocks
    index.Add(name.c_str(), NODE_FILE);
    mapLive[Upper(name)] = index.Count() - 1;
    mapListed[index.Count() - 1] = name;
    if (i % 3 == 2) {  // an earlier name leaves
      std::string gone = Upper(mapListed.begin()->second);
      index.Remove(mapLive.at(gone));
      mapListed.erase(mapListed.begin());
      mapLive.erase(gone);
      vGone.push_back(gone);
    }
    if (i % 5 == 4) {  // the newest name changes
      std::uint32_t uEntry = mapLive.at(Upper(name));
      std::snprintf(szName, sizeof szName, "New%05u.sid", i);
      index.Rename(uEntry, szName, std::strlen(szName), NODE_FILE);
      mapLive.erase(Upper(name));
      mapListed.erase(uEntry);
      vGone.push_back(Upper(name));
      mapLive[Upper(szName)] = uEntry;
      mapGiven[uEntry] = szName;
    }
    if (i % 7 == 6) {
      std::snprintf(szName, sizeof szName, "In%05u.sid", i);
      index.AddMovedIn(szName, std::strlen(szName), NODE_FILE);
      ++uMovedIn;
      mapLive[Upper(szName)] = index.Count() - 1;
      mapGiven[index.Count() - 1] = szName;
    }
    if (i % 3000 == 2999) check();
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(NAMES + uMovedIn, index.Count());
}

// ---- A long run held against a plain list -------------------------------------

// What the index must hold, kept as plainly as possible: every entry in
// entry order, searched from the front.
struct ModelEntry {
  std::string name;
  bool bMovedIn = false;
  bool bGone = false;
  bool bNotOffered = false;
  NodeKind eKind = NODE_UNKNOWN;
  bool bHashOnly = false;  // a file named by the run, its text not kept
};

std::uint32_t ModelFind(const std::vector<ModelEntry>& vModel, const std::string& name) {
  std::uint32_t uNoCase = NONE;
  for (std::uint32_t i = 0; i < vModel.size(); ++i) {
    const ModelEntry& e = vModel[i];
    if (e.bGone || e.name.size() != name.size()) continue;
    if (e.name == name) return i;
    if (uNoCase == NONE && Upper(e.name) == Upper(name)) uNoCase = i;
  }
  return uNoCase;
}

std::uint32_t ModelFindFirstNoCase(const std::vector<ModelEntry>& vModel, const std::string& name) {
  for (std::uint32_t i = 0; i < vModel.size(); ++i) {
    const ModelEntry& e = vModel[i];
    if (!e.bGone && !e.bMovedIn && Upper(e.name) == Upper(name)) return i;
  }
  return NONE;
}

// Short names over few letters, so that case twins abound, with bytes from
// 0x80 up that look like another case of each other.
std::vector<std::string> NamePool() {
  const char acLetters[] = {'a', 'A', 'b', 'B', '\xE4', '\xC4', '.'};
  std::vector<std::string> vPool = {""};
  for (std::size_t uFrom = 0, uLength = 1; uLength <= 3; ++uLength) {
    std::size_t uTo = vPool.size();
    for (std::size_t i = uFrom; i < uTo; ++i) {
      for (char c : acLetters) vPool.push_back(vPool[i] + c);
    }
    uFrom = uTo;
  }
  vPool.erase(vPool.begin());
  return vPool;
}

class ModelRun {
 public:
  explicit ModelRun(unsigned uSeed) : rng_(uSeed), vPool_(NamePool()) {}

  void TakeStep() {
    std::uint32_t uRoll = Pick(100);
    if (uRoll < 35) {
      AddListed();
    } else if (uRoll < 50) {
      if (!vModel_.empty()) RemoveOne(Pick(static_cast<std::uint32_t>(vModel_.size())));
    } else if (uRoll < 65) {
      RenameOne();
    } else if (uRoll < 75) {
      MoveIn();
    } else if (uRoll < 85) {
      ChangeKindOrOffer();
    } else {
      AskOne(vPool_[Pick(static_cast<std::uint32_t>(vPool_.size()))]);
    }
  }

  // Every name of the pool asked, every entry's state compared.
  void CheckAll() {
    ASSERT_EQ(vModel_.size(), index_.Count());
    for (std::uint32_t i = 0; i < vModel_.size(); ++i) {
      const ModelEntry& e = vModel_[i];
      ASSERT_EQ(e.bGone, index_.IsGone(i)) << "entry " << i;
      if (e.bGone) continue;
      ASSERT_EQ(e.bNotOffered, index_.IsNotOffered(i)) << "entry " << i;
      ASSERT_EQ(e.eKind, index_.Kind(i)) << "entry " << i;
      ASSERT_EQ(e.name.size(), index_.Length(i)) << "entry " << i;
      if (e.bHashOnly) {
        ASSERT_EQ(nullptr, index_.Name(i)) << "entry " << i;
        ASSERT_TRUE(index_.IsSpelled(i, e.name.data(), e.name.size())) << "entry " << i;
      } else {
        ASSERT_STREQ(e.name.c_str(), index_.Name(i)) << "entry " << i;
      }
    }
    for (const std::string& name : vPool_) {
      AskOne(name);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  std::size_t Entries() const { return vModel_.size(); }

  // The disk shows some of the names given; the others are gone from it.
  void ReadGivenNamesBack() {
    std::vector<std::string> vShown;
    for (ModelEntry& e : vModel_) {
      if (e.bGone || !e.bHashOnly) continue;
      bool bShown = std::find(vShown.begin(), vShown.end(), e.name) != vShown.end();
      if (!bShown && Pick(3) != 0) {
        index_.TakeText(e.name.data(), e.name.size());
        vShown.push_back(e.name);
      }
    }
    index_.KeepGivenNames();
    bKeepGiven_ = true;
    for (ModelEntry& e : vModel_) {
      if (!e.bHashOnly) continue;
      bool bShown = std::find(vShown.begin(), vShown.end(), e.name) != vShown.end();
      e.bHashOnly = false;
      if (!bShown) e.bGone = true;
    }
  }

 private:
  std::uint32_t Pick(std::uint32_t uBelow) { return static_cast<std::uint32_t>(rng_() % uBelow); }
  const std::string& AnyName() { return vPool_[Pick(static_cast<std::uint32_t>(vPool_.size()))]; }
  NodeKind AnyKind() {
    const NodeKind aeKinds[] = {NODE_UNKNOWN, NODE_DIR, NODE_FILE, NODE_LINK};
    return aeKinds[Pick(4)];
  }
  // A live entry, or NONE when there is none.
  std::uint32_t AnyLive() {
    std::vector<std::uint32_t> vLive;
    for (std::uint32_t i = 0; i < vModel_.size(); ++i) {
      if (!vModel_[i].bGone) vLive.push_back(i);
    }
    return vLive.empty() ? NONE : vLive[Pick(static_cast<std::uint32_t>(vLive.size()))];
  }

  // A listing never reports one spelling twice.
  void AddListed() {
    const std::string& name = AnyName();
    for (const ModelEntry& e : vModel_) {
      if (!e.bGone && e.name == name) return;
    }
    NodeKind eKind = AnyKind();
    index_.Add(name.c_str(), eKind);
    vModel_.push_back({name, false, false, false, eKind});
  }
  void RemoveOne(std::uint32_t uEntry) {
    index_.Remove(uEntry);
    vModel_[uEntry].bGone = true;
  }
  void RenameOne() {
    std::uint32_t uEntry = AnyLive();
    if (uEntry == NONE) return;
    const std::string& name = AnyName();
    NodeKind eKind = AnyKind();
    if (eKind == NODE_FILE && Pick(2)) {
      index_.NameFile(uEntry, name.data(), name.size());
      vModel_[uEntry] = {name, false, false, true, eKind, !bKeepGiven_};
      return;
    }
    index_.Rename(uEntry, name.data(), name.size(), eKind);
    vModel_[uEntry] = {name, false, false, true, eKind};
  }
  void MoveIn() {
    const std::string& name = AnyName();
    NodeKind eKind = AnyKind();
    index_.AddMovedIn(name.data(), name.size(), eKind);
    vModel_.push_back({name, true, false, true, eKind});
  }
  void ChangeKindOrOffer() {
    std::uint32_t uEntry = AnyLive();
    if (uEntry == NONE) return;
    if (Pick(2)) {
      NodeKind eKind = AnyKind();
      index_.SetKind(uEntry, eKind);
      vModel_[uEntry].eKind = eKind;
    } else {
      index_.MarkMovedIn(uEntry);
      vModel_[uEntry].bNotOffered = true;
      vModel_[uEntry].bMovedIn = true;
    }
  }
  void AskOne(const std::string& name) {
    ASSERT_EQ(ModelFind(vModel_, name), FindName(index_, name)) << "asked " << name;
    ASSERT_EQ(ModelFindFirstNoCase(vModel_, name), index_.FindFirstNoCase(name.data(), name.size()))
        << "asked first of " << name;
  }

  std::mt19937 rng_;  // its sequence is fixed by the standard, so every system runs the same steps
  std::vector<std::string> vPool_;
  std::vector<ModelEntry> vModel_;
  NameIndex index_;
  bool bKeepGiven_ = false;
};

TEST(NameIndex, RandomChangesAnswerAsAPlainListDoes) {
  for (unsigned uSeed : {1u, 2u, 1997u}) {
    SCOPED_TRACE("seed " + std::to_string(uSeed));
    ModelRun run(uSeed);
    for (int i = 1; i <= 5000; ++i) {
      run.TakeStep();
      if (i == 2500) run.ReadGivenNamesBack();  // once, as for a directory
      if (i % 100 == 0) run.CheckAll();
      if (::testing::Test::HasFatalFailure()) return;
    }
    run.CheckAll();
    EXPECT_GT(run.Entries(), 1000u) << "the run should outgrow the first tables";
  }
}

}  // namespace
