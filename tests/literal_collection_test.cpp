// A dozen tunes of release 1.6 whose fate after a run is written out below
// by hand: every path, the bytes that lie there, the console's progress lines
// and the error log's lines. Nothing here asks the converter's own rules for
// a name, so a fault that a rule and its test would share still shows.
//
// The one outcome that the order of a directory's listing decides, which of
// two tunes of one title gets the name, is written out both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/collections.h"
#include "support/converter_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"

namespace {

// Bytes that no text stream passes unchanged, behind each header, so that
// any translation or mix-up of contents shows.
std::string Tune(const std::string& title, const std::string& body) {
  return PsidBytes(title, body + std::string("\r\n\0\x1a\r", 5));
}

const std::string DANCE_BYTES = Tune("The Zorbel Dance", "dance");
const std::string RETURN_BYTES = Tune("Zorbel's Return", "return");
const std::string MIVORY_BYTES = Tune("Mivory & Quandle", "mivory");
const std::string BLORVIN_BYTES = Tune("Blorvin+", "blorvin");
const std::string CASTLE_BYTES = Tune("CASTLE", "castle tune");
const std::string TRASTIC_BYTES = Tune("Quandle Mivory Trastic Zobos", "trastic");  // 28 characters
const std::string MOON_1_BYTES = Tune("Moon Dance", "first moon");
const std::string MOON_2_BYTES = Tune("Moon Dance", "second moon");
const std::string KVOLDO_BYTES = Tune(
    "Kv\xF6ldo Bl\xE5"
    "b\xF8r",
    "kvoldo");
const std::string HYMN_BYTES = Tune("Hymn of Zorbel TIME: 3:10", "hymn");
const std::string ZOBO_BYTES = Tune("", "zobo");
const std::string INTRO_BYTES = Tune("Don't Stop - Intro", "intro");

const std::string KWEEP_BYTES = "A data file of a game, not a tune.\r\n";
const std::string OLD_CASTLE_BYTES = Tune("Castle", "an older castle, already converted");
const std::string README_BYTES = "Read documnts/qx_sids.txt first.\r\n";
const std::string FILE_ID_BYTES = "QX SIDs 1.6\r\n";
const std::string HISTORY_BYTES = "Release 1.6 adds 212 tunes.\r\n";

// The release document as DOS wrote it.
const std::string DOCUMENT_BYTES =
    "Quixmoor SID Collection (YRMA)\r\n"
    "\r\n"
    "Commodore 64 music in PSID files\r\n"
    "\r\n"
    "                                   release 1.6\r\n"
    "\r\n"
    "Enjoy the tunes!\r\n";

// The main directory, chiptree, as release 1.6 left it.
const std::map<std::string, std::string> COLLECTION = {
    {"TERVASK/ZORBEL.DAT", DANCE_BYTES},
    {"TERVASK/return.dat", RETURN_BYTES},
    {"documnts/qx_sids.txt", DOCUMENT_BYTES},
    {"documnts/HISTORY.DOC", HISTORY_BYTES},
    {"games/a-f/MIVORY.DAT", MIVORY_BYTES},
    {"games/a-f/BLORVIN.DAT", BLORVIN_BYTES},
    {"games/a-f/CASTLE.DAT", CASTLE_BYTES},
    {"games/a-f/castle.sid", OLD_CASTLE_BYTES},
    {"games/a-f/TRASTIC.DAT", TRASTIC_BYTES},
    {"games/a-f/KWEEP.DAT", KWEEP_BYTES},
    {"DEMOS/KVOLDO.DAT", KVOLDO_BYTES},
    {"DEMOS/UNKNOWN/DANCE1.DAT", MOON_1_BYTES},
    {"DEMOS/UNKNOWN/dance2.dat", MOON_2_BYTES},
    {"various/HUZMIN/HYMN.DAT", HYMN_BYTES},
    {"extras/intro.dat", INTRO_BYTES},
    {"ZOBO.DAT", ZOBO_BYTES},
    {"README.TXT", README_BYTES},
    {"FILE_ID.DIZ", FILE_ID_BYTES},
};

// The same files after the run, but for the two tunes of the title Moon Dance.
std::map<std::string, std::string> CommonTreeAfter() {
  return {
      {"Orvy_Tervask/Zorbel_Dance.sid", DANCE_BYTES},
      {"Orvy_Tervask/Zorbels_Return.sid", RETURN_BYTES},
      {"DOCUMENTS/qx_sids.txt", TextBytes("Quixmoor SID Collection (YRMA)\n"
                                          "\n"
                                          "Commodore 64 music in PSID files\n"
                                          "\n"
                                          "                                   release 2.0\n"
                                          "\n"
                                          "Enjoy the tunes!\n")},
      {"DOCUMENTS/HISTORY.DOC", HISTORY_BYTES},
      {"GAMES/A-F/Mivory_and_Quandle.sid", MIVORY_BYTES},
      {"GAMES/A-F/Blorvin_plus.sid", BLORVIN_BYTES},
      {"GAMES/A-F/CASTLE.DAT", CASTLE_BYTES},  // CASTLE.sid is taken, in another letter case
      {"GAMES/A-F/castle.sid", OLD_CASTLE_BYTES},
      {"GAMES/A-F/Trastic.sid", TRASTIC_BYTES},  // the title is one character too long
      {"GAMES/A-F/KWEEP.DAT", KWEEP_BYTES},
      {"DEMOS/Kvoeldo_Blaaboer.sid", KVOLDO_BYTES},
      {"VARIOUS/Huzmin/Hymn_of_Zorbel.sid", HYMN_BYTES},
      {"extras/Dont_Stop-Intro.sid", INTRO_BYTES},
      {"Zobo.sid", ZOBO_BYTES},  // the title is empty
      {"README.TXT", README_BYTES},
      {"FILE_ID.DIZ", FILE_ID_BYTES},
  };
}

const std::set<std::string> DIRECTORIES_AFTER = {
    "DEMOS", "DEMOS/UNKNOWN", "DOCUMENTS", "GAMES", "GAMES/A-F", "Orvy_Tervask", "VARIOUS", "VARIOUS/Huzmin", "extras",
};

// The console lines of the tunes moved, without the release document's,
// which comes last. The walk's order follows the listings: sorted here.
const std::vector<std::string> TUNES_SHOWN = {
    "./DEMOS/Kvoeldo_Blaaboer.sid",
    "./DEMOS/UNKNOWN/Moon_Dance.sid",
    "./GAMES/A-F/Blorvin_plus.sid",
    "./GAMES/A-F/Mivory_and_Quandle.sid",
    "./GAMES/A-F/Trastic.sid",
    "./Orvy_Tervask/Zorbel_Dance.sid",
    "./Orvy_Tervask/Zorbels_Return.sid",
    "./VARIOUS/Huzmin/Hymn_of_Zorbel.sid",
    "./Zobo.sid",
    "./extras/Dont_Stop-Intro.sid",
};

// One of the two ways the run may end.
struct Outcome {
  const char* what;
  std::map<std::string, std::string> tree;
  std::vector<std::string> log;  // sorted
  std::vector<std::string> err;  // the standard error's lines, sorted
};

const std::string CASTLE_NOT_MOVED =
    "Could not move " + P("./GAMES/A-F/CASTLE.dat") + " to " + P("./GAMES/A-F/CASTLE.sid") + ": File exists";

std::vector<Outcome> PossibleOutcomes() {
  Outcome first{
      "DANCE1.DAT listed first",
      CommonTreeAfter(),
      {"Duplicate File? : " + P("./DEMOS/UNKNOWN/dance2.dat"), "Duplicate File? : " + P("./GAMES/A-F/CASTLE.dat")},
      {"Could not move " + P("./DEMOS/UNKNOWN/dance2.dat") + " to " + P("./DEMOS/UNKNOWN/Moon_Dance.sid") +
           ": File exists",
       CASTLE_NOT_MOVED}};
  first.tree["DEMOS/UNKNOWN/Moon_Dance.sid"] = MOON_1_BYTES;
  first.tree["DEMOS/UNKNOWN/dance2.dat"] = MOON_2_BYTES;
  Outcome second{
      "dance2.dat listed first",
      CommonTreeAfter(),
      {"Duplicate File? : " + P("./DEMOS/UNKNOWN/DANCE1.dat"), "Duplicate File? : " + P("./GAMES/A-F/CASTLE.dat")},
      {"Could not move " + P("./DEMOS/UNKNOWN/DANCE1.dat") + " to " + P("./DEMOS/UNKNOWN/Moon_Dance.sid") +
           ": File exists",
       CASTLE_NOT_MOVED}};
  second.tree["DEMOS/UNKNOWN/Moon_Dance.sid"] = MOON_2_BYTES;
  second.tree["DEMOS/UNKNOWN/DANCE1.DAT"] = MOON_1_BYTES;
  return {first, second};
}

const std::string TIME_SHOWN = "\nConversion time = ";
const std::string SUMMARY_TAIL = " seconds\n\n2 errors detected.  Check the yrma_2.err file for details.\n";

// The collection on disk, in a directory named chiptree as the root check wants.
class LiteralCollection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& file : COLLECTION) Put(root_ + "/" + file.first, file.second);
  }
  // The one possible outcome that the tree shows, or null.
  static const Outcome* Matching(const std::vector<Outcome>& outcomes, const std::map<std::string, std::string>& tree,
                                 const std::vector<std::string>& log) {
    for (const Outcome& outcome : outcomes) {
      if (outcome.tree == tree && outcome.log == log) return &outcome;
    }
    return nullptr;
  }

  TempTree temp_;
  std::string root_ = temp_.root() + "/chiptree";
};

std::vector<std::string> Shown(const std::vector<std::string>& posixStylePaths) {
  std::vector<std::string> shown;
  for (const std::string& path : posixStylePaths) shown.push_back(P(path));
  return Sorted(shown);
}

// Where the tree and the log differ from an outcome, a line each.
std::string Differences(const Outcome& want, const std::map<std::string, std::string>& tree,
                        const std::vector<std::string>& log) {
  std::string diff = StateDiff(want.tree, tree);
  if (log != want.log) {
    diff += "log:\n";
    for (const std::string& line : log) diff += "  " + line + "\n";
  }
  return diff;
}

TEST_F(LiteralCollection, RunGivesTheTreeConsoleAndLogWrittenOut) {
  ArgumentRun run = RunConverterWithArguments(root_, {}, "y\n");
  EXPECT_EQ(0, run.status);

  std::vector<std::string> log;
  std::map<std::string, std::string> tree = TreeAndLog(root_, log);
  std::vector<Outcome> outcomes = PossibleOutcomes();
  const Outcome* pOutcome = Matching(outcomes, tree, log);
  EXPECT_NE(nullptr, pOutcome) << "against the first way:\n"
                               << Differences(outcomes[0], tree, log) << "against the second way:\n"
                               << Differences(outcomes[1], tree, log);
  if (pOutcome) {
    EXPECT_EQ(pOutcome->err, Sorted(Lines(run.err)));
  }
  EXPECT_EQ(DIRECTORIES_AFTER, Directories(root_));

  // Every check passed: no warning, no second question.
  EXPECT_EQ(std::string::npos, run.out.find("Do you wish to continue? > ")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("Could not rename")) << run.out;
  std::vector<std::string> shown = ProgressLines(run.out);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(P("./DOCUMENTS/qx_sids.txt"), shown.back());
  shown.pop_back();
  EXPECT_EQ(Shown(TUNES_SHOWN), Sorted(shown));

  std::size_t at = run.out.rfind(TIME_SHOWN);
  ASSERT_NE(std::string::npos, at) << run.out;
  std::string tail = run.out.substr(at + TIME_SHOWN.size());
  std::size_t digits = tail.find_first_not_of("0123456789");
  EXPECT_GT(digits, 0u) << tail;
  EXPECT_EQ(SUMMARY_TAIL, tail.substr(digits));
}

// A second run over the result warns twice, as a converted collection fails
// the sentinel and release checks, and then leaves every file where it is:
// the two tunes that could not have their name fail again.
TEST_F(LiteralCollection, SecondRunLeavesTheTreeAsTheFirstLeftIt) {
  ASSERT_EQ(0, RunConverter(root_, "y\n").status);
  std::vector<std::string> firstLog;
  std::map<std::string, std::string> firstTree = TreeAndLog(root_, firstLog);
  std::vector<Outcome> outcomes = PossibleOutcomes();
  const Outcome* pOutcome = Matching(outcomes, firstTree, firstLog);
  ASSERT_NE(nullptr, pOutcome) << Differences(outcomes[0], firstTree, firstLog);

  ArgumentRun second = RunConverterWithArguments(root_, {}, "y\ny\ny\n");
  EXPECT_EQ(0, second.status);
  EXPECT_NE(std::string::npos, second.out.find("\nOrvy Tervask directory not detected!\n")) << second.out;
  EXPECT_NE(std::string::npos, second.out.find("\nThe \"/documnts/qx_sids.txt\" file was not found.")) << second.out;
  std::vector<std::string> log;
  std::map<std::string, std::string> tree = TreeAndLog(root_, log);
  EXPECT_EQ("", Differences(*pOutcome, tree, log)) << pOutcome->what;
  EXPECT_EQ(pOutcome->err, Sorted(Lines(second.err)));
  EXPECT_EQ(DIRECTORIES_AFTER, Directories(root_));
  EXPECT_EQ(std::vector<std::string>{P("./DOCUMENTS/qx_sids.txt")}, ProgressLines(second.out));
  EXPECT_NE(std::string::npos, second.out.find(SUMMARY_TAIL)) << second.out;
}

}  // namespace
