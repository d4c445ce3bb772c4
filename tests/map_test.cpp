// The map and its undo keep to what a user relies on: an undo refuses a map
// that names anything but what lies strictly inside the collection and then
// changes nothing; a map lies outside the collection, is never emptied and
// gets a section for every run; only what a run moved is moved back.
//
// Every case runs the real program in a temporary tree and looks at the
// whole tree afterwards, the parts outside the collection included.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "run/options.h"
#include "support/collections.h"
#include "support/converter_process.h"
#include "support/map_lines.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"
#include "tools/sample_collection.h"

namespace {

const std::string MAP_OF_RUN = "# yrma_2 map of a conversion\n";
const std::string FORMAT_LINES =
    "# Each line: old path, a tab, new path, relative to the main directory, in the order done.\n"
    "# A line of three fields: the release document, its path again, and its fifth line before.\n";
const std::string NOT_DONE = "# not done: the move above failed\n";
const std::string CUT_OFF = "# the line above was cut off by an interruption: it is not undone\n";
const char* const YES_TO_EVERY_PROMPT = "y\ny\ny\ny\n";
const std::string OLD_FIFTH_LINE = std::string(35, ' ') + "release 1.6";

// A few entries inside a main directory and a few beside it, as after a
// conversion whose map would move GAMES_ back to GAMES.
class SmallTree {
 public:
  SmallTree() : root_(tree_.root() + "/chiptree") {
    Put(root_ + "/GAMES_/Zorbel.sid", PsidBytes("Zorbel"));
    Put(root_ + "/README.TXT", "read me\n");
    Put(root_ + "/DOCUMENTS/qx_sids.txt", TextBytes("1\n2\n3\n4\n" + std::string(35, ' ') + "release 2.0\n6\n"));
    Put(tree_.root() + "/outside/victim.sid", "the victim");
    MakeDir(tree_.root() + "/ANY");
    MakeDir(tree_.root() + "/ANY/FOLDER");
  }
  const std::string& root() const { return root_; }
  const std::string& beside() const { return tree_.root(); }
  std::string Map() const { return tree_.root() + "/given.map"; }

 private:
  TempTree tree_;
  std::string root_;
};

// So many "../" that they reach the root of any system, then the way down
// to the folder beside the collection.
std::string ThroughTheRoot(const std::string& beside) {
  std::string down = beside;
  for (char& c : down) c = c == '\\' ? '/' : c;
  if (down.size() > 1 && down[1] == ':') down.erase(0, 2);  // the drive
  while (!down.empty() && down[0] == '/') down.erase(0, 1);
  std::string up;
  for (int i = 0; i < 40; ++i) up += "../";
  return up + down;
}

struct BadLine {
  const char* szWhat;
  std::string line;  // as the map holds it
  std::string fault;
};

std::vector<BadLine> BadLines(const std::string& beside) {
  const std::string old_path = "its old path ";
  const std::string new_path = "its new path ";
  const std::string outside = "holds an empty, \".\" or \"..\" name: it must lie inside the main directory";
  const std::string device = "holds a name that Windows keeps for a device";
  const std::string own = ", which the run itself writes in the main directory";
  const std::string document =
      "a line of three fields names the release document DOCUMENTS/QX_SIDS.TXT twice, nothing else";
  std::string absolute = beside + "/outside/planted";
  for (char& c : absolute) c = c == '\\' ? '/' : c;
  std::vector<BadLine> vLines = {
      {"a file beside the collection", "../outside/victim.dat\t../outside/victim.sid", old_path + outside},
      {"any folder, through the root", ThroughTheRoot(beside) + "/ANY/FOLDER/planted.sh\tREADME.TXT",
       old_path + outside},
      {"out in the new path", "GAMES/Zorbel.sid\tGAMES_/../../outside/victim.sid", new_path + outside},
      {"a dot", "GAMES/./Zorbel.sid\tGAMES_/Zorbel.sid", old_path + outside},
      {"an empty name", "GAMES//Zorbel.sid\tGAMES_/Zorbel.sid", old_path + outside},
      {"a separator at the end", "GAMES/\tGAMES_", old_path + outside},
      {"an absolute path", (absolute[0] == '/' ? "" : "/") + absolute + "\tREADME.TXT",
       old_path + "is not relative to the main directory"},
      {"a drive", "C:/planted\tREADME.TXT", old_path + "names a drive"},
      {"a drive's current folder", "c:planted\tREADME.TXT", old_path + "names a drive"},
      {"a literal path", "\\\\\\\\?\\\\C:\\\\planted\tREADME.TXT", old_path + "is a network or device path"},
      {"a network path", "README.TXT\t\\\\\\\\server\\\\share\\\\planted", new_path + "is a network or device path"},
      {"a NUL byte", std::string("GAMES/Zor\0bel.sid\tGAMES_/Zorbel.sid", 35), "it holds a NUL byte"},
      {"the document's temporary file", "xtempx.txt\tGAMES_/Zorbel.sid", old_path + "is xtempx.txt" + own},
      {"the log in other letters", "README.TXT\tYrma_2.ERR", new_path + "is Yrma_2.ERR" + own},
      {"three fields for another file", "README.TXT\tREADME.TXT\tsome line", document},
      {"three fields for two paths", "DOCUMENTS/QX_SIDS.TXT\tDOCUMENTS/qx_sids.bak\tsome line", document},
  };
#ifdef _WIN32  // names that only Windows takes apart
  vLines.push_back({"a device", "GAMES/nul.txt\tGAMES_/Zorbel.sid", old_path + device});
  vLines.push_back({"a device of another case", "README.TXT\tCon", new_path + device});
  vLines.push_back({"a device before blanks", "GAMES/Lpt9 .dat\tGAMES_/Zorbel.sid", old_path + device});
  vLines.push_back({"a device as a directory", "COM1/x\tREADME.TXT", old_path + device});
  vLines.push_back({"a backslash", "..\\\\outside\\\\victim.dat\tREADME.TXT",
                    old_path + "holds a name with '\\', which this system takes apart in a path"});
  vLines.push_back({"a stream", "README.TXT:hidden\tREADME.TXT",
                    old_path + "holds a name with ':', which this system takes apart in a path"});
#endif
  return vLines;
}

TEST(MapUndo, RefusesEveryLineThatReachesBeyondTheMainDirectoryAndChangesNothing) {
  SmallTree tree;
  const std::string valid = "GAMES\tGAMES_\n";
  std::map<std::string, EntryState> mapBefore = TreeState(tree.beside());
  std::vector<BadLine> vLines = BadLines(tree.beside());
  for (std::size_t i = 0; i < vLines.size(); ++i) {
    const BadLine& bad = vLines[i];
    // The bad line comes first, or after a valid one.
    bool bFirst = i % 2 == 0;
    SCOPED_TRACE(std::string(bad.szWhat) + (bFirst ? ", first" : ", after a valid line"));
    std::string body = bFirst ? bad.line + "\n" + valid : valid + bad.line + "\n";
    WriteFile(tree.Map(), MAP_OF_RUN + body);
    ArgumentRun undo = RunConverterWithArguments(tree.root(), {"--undo", tree.Map()}, "");
    EXPECT_EQ(EXIT_BAD_USAGE, undo.status);
    std::string line = bFirst ? "2" : "3";
    EXPECT_EQ("yrma_2: " + tree.Map() + ", line " + line + ": " + bad.fault + "\n", undo.err);
    EXPECT_EQ("", undo.out);
    std::map<std::string, EntryState> mapAfter = TreeState(tree.beside());
    mapAfter.erase("given.map");
    EXPECT_EQ("", StateDiff(mapBefore, mapAfter));
  }

  // The same valid lines alone are undone, the document's in any letter case.
  WriteFile(tree.Map(), MAP_OF_RUN + valid + "documents/QX_sids.txt\tdocuments/QX_sids.txt\t" + OLD_FIFTH_LINE + "\n");
  ArgumentRun undo = RunConverterWithArguments(tree.root(), {"--undo", tree.Map()}, "");
  EXPECT_EQ(EXIT_DONE, undo.status) << undo.err;
  EXPECT_EQ(P("./GAMES") + "\n" + UndoneLine(1, 1, "has its fifth line back"), undo.out);
  EXPECT_EQ(PsidBytes("Zorbel"), ReadFile(tree.root() + "/GAMES/Zorbel.sid"));
  EXPECT_EQ("the victim", ReadFile(tree.beside() + "/outside/victim.sid"));
  EXPECT_EQ(OLD_FIFTH_LINE, FileLines(tree.root() + "/DOCUMENTS/qx_sids.txt")[4]);
}

#ifndef _WIN32  // Windows keeps these names for devices; elsewhere they are names like any other
// The map of a conversion whose tunes lie under such names is undone.
TEST(MapUndo, TakesNamesThatWindowsKeepsForDevicesWhereTheyAreOrdinaryNames) {
  SampleCollection sample = PlanSampleCollection(30, 54);
  std::string tervask;
  for (const SampleDir& dir : sample.vDirs) {
    if (Upper(dir.strOld) == "TERVASK") tervask = dir.strOld;
  }
  ASSERT_FALSE(tervask.empty());
  sample.vDirs.push_back({"Con.Brio", "Con.Brio"});
  sample.vDirs.push_back({"LPT9", "LPT9"});
  const SampleFile TUNES[] = {{"Con.Brio", "Con.Brio", "day.dat", PsidBytes("Zorbel Day")},
                              {"", "", "aux.61.dat", PsidBytes("Zorbel Aux")},
                              {tervask, "Orvy_Tervask", "nul.dat", PsidBytes("Zorbel Nul")},
                              {"LPT9", "LPT9", "PRN.DAT", PsidBytes("Zorbel Prn")}};
  for (const SampleFile& tune : TUNES) sample.vFiles.push_back(tune);
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "y\n");
  ASSERT_TRUE(Exists(disk.Path("Con.Brio/Zorbel_Day.sid"))) << run.out << run.err;
  std::vector<std::string> vMap = FileLines(disk.Map());
  for (const std::string line : {"aux.61.dat\tZorbel_Aux.sid", "LPT9/PRN.DAT\tLPT9/Zorbel_Prn.sid"}) {
    EXPECT_EQ(1, std::count(vMap.begin(), vMap.end(), line)) << line;
  }

  ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
  EXPECT_EQ(EXIT_DONE, undo.status) << undo.err;
  EXPECT_EQ("", undo.err);
  EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), DocumentOf(sample)));
}
#endif

// Whatever an undo moved to the document's place, or to a directory on its
// way, is not the document that the conversion rewrote: it is left as it is.
struct MovedOnTheWay {
  const char* szWhat;
  std::string placed;    // where a text with the release 2.0 line lies
  bool bDocumentsThere;  // the document's directory, without the document
  std::string move;      // the line of the map that brings the text to the document's place
  std::string restored;  // the old path of that move, which the undo prints
  std::string landed;    // where the text lies then
  std::string movedTo;   // the name the document would be written through
};

TEST(MapUndo, NeverRewritesTheDocumentThroughANameItMovedAnEntryTo) {
  const std::string text = "1\n2\n3\n4\n" + std::string(35, ' ') + "release 2.0\n6\n";
  const MovedOnTheWay CASES[] = {
      {"a file to the document's path", "GAMES_/notes.txt", true, "DOCUMENTS/qx_sids.txt\tGAMES_/notes.txt",
       "DOCUMENTS/qx_sids.txt", "DOCUMENTS/qx_sids.txt", "./documents/QX_SIDS.TXT"},
      {"a directory to the document's directory", "ELSEWHERE/QX_SIDS.TXT", false, "Documents\tELSEWHERE", "Documents",
       "Documents/QX_SIDS.TXT", "./documents"},
  };
  for (const MovedOnTheWay& c : CASES) {
    SCOPED_TRACE(c.szWhat);
    TempTree tree;
    const std::string root = tree.root() + "/chiptree";
    Put(root + "/" + c.placed, text);
    if (c.bDocumentsThere) MakeDir(root + "/DOCUMENTS");
    const std::string map = tree.root() + "/given.map";
    const std::string document = "documents/QX_SIDS.TXT";
    WriteFile(map, MAP_OF_RUN + document + "\t" + document + "\t" + OLD_FIFTH_LINE + "\n" + c.move + "\n");
    ArgumentRun undo = RunConverterWithArguments(root, {"--undo", map}, "");
    EXPECT_EQ(EXIT_SOMETHING_FAILED, undo.status);
    EXPECT_EQ(P("./" + c.restored) + "\nThe release document " + P("./" + document) +
                  " was left as it is: this undo moved an entry to " + P(c.movedTo) +
                  ", through which it would be written\n" + UndoneLine(1, 1, "could not be restored"),
              undo.out);
    EXPECT_EQ(text, ReadFile(root + "/" + c.landed));
  }
}

TEST(MapUndo, MovesBackOnlyWhatTheRunMoved) {
  SmallTree tree;
  const std::string root = tree.root();
  Put(root + "/A/made.sid", "made");    // moved: its old name is free
  Put(root + "/A/never.dat", "never");  // the run stopped before it moved it
  Put(root + "/A/both.dat", "loser");   // not moved: its new name went to another tune
  Put(root + "/A/both.sid", "winner");
  WriteFile(tree.Map(), MAP_OF_RUN + "A/made.dat\tA/made.sid\nA/never.dat\tA/never.sid\nA/both.dat\tA/both.sid\n" +
                            "A/gone.dat\tA/gone.sid\n");
  std::map<std::string, EntryState> mapBefore = TreeState(root);

  ArgumentRun undo = RunConverterWithArguments(root, {"--undo", tree.Map()}, "");
  EXPECT_EQ(EXIT_SOMETHING_FAILED, undo.status);
  EXPECT_EQ("Could not move " + P("./A/gone.sid") + " back to " + P("./A/gone.dat") + ": it is no longer there\n" +
                "Could not move " + P("./A/both.sid") + " back to " + P("./A/both.dat") + ": its old path is taken\n" +
                P("./A/made.dat") + "\n" + "\n1 move recorded in the map was never made: nothing to undo for it." +
                UndoneLine(1, 3, "was not changed by that run"),
            undo.out);
  std::map<std::string, EntryState> mapWant = mapBefore;
  mapWant["A/made.dat"] = mapWant["A/made.sid"];
  mapWant.erase("A/made.sid");
  Compared compared;
  compared.bDirectoryTimes = false;
  EXPECT_EQ("", StateDiff(mapWant, TreeState(root), compared));
}

// A move withdrawn by the line after it, a line that an interruption cut
// off, and a last line without its end were never made: their new names
// stay.
TEST(MapUndo, LeavesOutMovesWithdrawnOrCutOff) {
  SmallTree tree;
  const std::string root = tree.root();
  for (const char* szName : {"one", "two", "three", "four"}) Put(root + "/A/" + szName + ".sid", szName);
  WriteFile(tree.Map(), MAP_OF_RUN + FORMAT_LINES + "A/one.dat\tA/one.sid\nA/two.dat\tA/two.sid\n" + NOT_DONE +
                            "A/three.dat\tA/thr\n" + CUT_OFF + MAP_OF_RUN + FORMAT_LINES + "A/four.dat\tA/fo\\");
  ArgumentRun undo = RunConverterWithArguments(root, {"--undo", tree.Map()}, "");
  EXPECT_EQ(EXIT_DONE, undo.status) << undo.err;
  EXPECT_EQ(P("./A/one.dat") + "\n" + UndoneLine(1, 1, "was not changed by that run"), undo.out);
  EXPECT_EQ((std::vector<std::string>{"four.sid", "one.dat", "three.sid", "two.sid"}), ListNames(root + "/A"));
}

// ---- Where a map may lie ------------------------------------------------------------

struct MapPlace {
  std::vector<std::string> vArgs;
  std::string message;
};

TEST(MapOption, RefusesAPlaceInsideTheCollectionAndAFileThatIsNoMapOfItsKind) {
  SampleCollection sample = PlanSampleCollection(30, 51);
  Collection disk(sample);
  const SampleFile* pTune = nullptr;
  for (const SampleFile& file : sample.vFiles) {
    if (!pTune && EndsWith(file.strName, ".dat")) pTune = &file;
  }
  ASSERT_TRUE(pTune);
  const std::string tune = Join(pTune->strDir, pTune->strName);
  const std::string tuneUpper = Join(pTune->strDir, Upper(pTune->strName));
  WriteFile(disk.Map("notes.txt"), "Some notes of mine.\n");
  WriteFile(disk.Map("real.map"), TextBytes(MAP_OF_RUN));
  ArgumentRun dry = RunConverterWithArguments(disk.root(), {"--dry-run", "--map", disk.Map("dry.map")}, "");
  ASSERT_TRUE(StartsWith(ReadFile(disk.Map("dry.map")), "# yrma_2 map of a dry run")) << dry.err;
  WriteFile(disk.Map("linked.map"), TextBytes(MAP_OF_RUN));
  bool bHardLinks = MakeHardLink(disk.Map("linked.map"), disk.Map("second.map"));

  auto inside = [](const std::string& path) {
    return "the map " + path +
           " would lie inside the collection, which the run changes: put it beside the collection, for instance "
           "../moves.tsv";
  };
  const std::string notPlain = " is a link, a special file or a file with other names: a map is a file of its own";
  std::vector<MapPlace> vPlaces = {
      {{"--map", tune}, inside(tune)},
      {{"--map", tuneUpper}, inside(tuneUpper)},
      {{"--dry-run", "--map", DocumentOf(sample)}, inside(DocumentOf(sample))},
      {{"--map", "yrma_2.err"}, inside("yrma_2.err")},
      {{"--map", "xtempx.txt"}, inside("xtempx.txt")},
      {{"--map", "documnts/moves.tsv"}, inside("documnts/moves.tsv")},
      {{"--map", "../chiptree/moves.tsv"}, inside("../chiptree/moves.tsv")},
      {{"--map", disk.root() + "/games/../moves.tsv"}, inside(disk.root() + "/games/../moves.tsv")},
      {{"--map", "../notes.txt"}, "../notes.txt is not a map written by yrma_2: it is left as it is"},
      {{"--map", "../dry.map"}, "../dry.map is the map of a dry run: a conversion adds nothing to it"},
      {{"-n", "--map", "../real.map"}, "../real.map is the map of a conversion: a dry run adds nothing to it"},
  };
  if (bHardLinks) vPlaces.push_back({{"--map", "../second.map"}, "../second.map" + notPlain});
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink((disk.root() + "/games").c_str(), disk.Map("into").c_str()));
  ASSERT_EQ(0, symlink("real.map", disk.Map("link.map").c_str()));
  vPlaces.push_back({{"--map", "../into/moves.tsv"}, inside("../into/moves.tsv")});
  vPlaces.push_back({{"--map", "../link.map"}, "../link.map" + notPlain});
  vPlaces.push_back({{"--map", "/dev/full"}, "/dev/full" + notPlain});
#endif
  // The collection is not even read; beside it, a file looked at may show it was read.
  std::map<std::string, EntryState> mapCollection = TreeState(disk.root());
  std::map<std::string, EntryState> mapBeside = TreeState(disk.beside());
  Compared readOnly;
  readOnly.bFileAccessTimes = false;
  for (const MapPlace& place : vPlaces) {
    SCOPED_TRACE(place.vArgs.back());
    ArgumentRun run = RunConverterWithArguments(disk.root(), place.vArgs, YES_TO_EVERY_PROMPT);
    EXPECT_EQ(EXIT_BAD_USAGE, run.status);
    EXPECT_EQ("yrma_2: " + place.message + "\n", run.err);
    EXPECT_EQ("", run.out) << "refused before the dialogue";
    EXPECT_EQ("", StateDiff(mapCollection, TreeState(disk.root())));
    EXPECT_EQ("", StateDiff(mapBeside, TreeState(disk.beside()), readOnly));
  }
}

// An empty file is a new map; an existing map gets a section for each run,
// after a line that marks its cut-off end; the undo reverses every section.
TEST(MapOption, AddsASectionForEveryRunAndNeverEmptiesAMap) {
  SampleCollection sample = PlanSampleCollection(60, 52);
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  WriteFile(disk.Map(), "");
  ArgumentRun first = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "y\n");
  ASSERT_NE(std::string::npos, first.out.find("\nConversion time = ")) << first.out << first.err;
  std::string firstMap = ReadFile(disk.Map());
  ASSERT_TRUE(StartsWith(firstMap, TextBytes(MAP_OF_RUN + FORMAT_LINES))) << firstMap;

  // As if the power had gone while a line was written.
  const std::string cut = "GAMES/zorbel.dat\tGAMES/Zorb";
  WriteFile(disk.Map(), firstMap + cut);
  ArgumentRun second = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, YES_TO_EVERY_PROMPT);
  ASSERT_NE(std::string::npos, second.out.find("\nConversion time = ")) << second.out << second.err;
  std::string both = ReadFile(disk.Map());
  std::string secondHead = TextBytes("\n" + CUT_OFF + MAP_OF_RUN + FORMAT_LINES);
  ASSERT_TRUE(StartsWith(both, firstMap + cut + secondHead)) << both.substr(firstMap.size());
  EXPECT_LT(firstMap.size() + cut.size() + secondHead.size(), both.size()) << "the second run's moves";

  ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
  EXPECT_EQ(EXIT_DONE, undo.status) << undo.out << undo.err;
  EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), DocumentOf(sample)));
  EXPECT_EQ(both, ReadFile(disk.Map())) << "an undo only reads the map";
}

// The map's path is the user's: the collection's letter-case rule never reaches it.
TEST(MapOption, TakesThePathAsTyped) {
  Collection disk(PlanSampleCollection(20, 53));
  const std::string kept = TextBytes(MAP_OF_RUN) + "GAMES\tGAMES_\n";
  WriteFile(disk.Map("moves.tsv"), kept);
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", "../MOVES.TSV"}, "y\n");
  ASSERT_NE(std::string::npos, run.out.find("\nConversion time = ")) << run.out << run.err;
  std::vector<std::string> vNames = ListNames(disk.beside());
  if (std::count(vNames.begin(), vNames.end(), "MOVES.TSV") == 1) {
    EXPECT_EQ(kept, ReadFile(disk.Map("moves.tsv")));  // a file system that tells the two apart
    EXPECT_TRUE(StartsWith(ReadFile(disk.Map("MOVES.TSV")), TextBytes(MAP_OF_RUN)));
  } else {
    EXPECT_TRUE(StartsWith(ReadFile(disk.Map("moves.tsv")), kept + TextBytes(MAP_OF_RUN)));  // one that does not
  }
}

}  // namespace
