// The relinking of lists kept outside the collection, run for real: every
// path that names something the map moved takes its new names and nothing
// else changes, byte for byte; what stays broken is shown; a map that an
// undo would refuse is refused; a list that may not or cannot be rewritten
// is left whole, and the others are done.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run/options.h"
#include "support/collections.h"
#include "support/converter_process.h"
#include "support/mounted_image.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"
#include "tools/sample_collection.h"

namespace {

const std::string MAP_OF_RUN = "# yrma_2 map of a conversion\n";
const std::string KEPT = ".before-2.0";
const char* const YES_TO_EVERY_PROMPT = "y\ny\ny\ny\n";
const std::string NOT_PLAIN = " is a link, a special file or a file with other names: it is left as it is\n";

// A converted collection in chiptree, the map of its conversion and the
// user's lists in a folder beside it.
class ConvertedTree {
 public:
  ConvertedTree() : root_(tree_.root() + "/chiptree") {
    Put(root_ + "/GAMES/A-F/Example_Tune.sid", PsidBytes("Example Tune"));
    Put(root_ + "/Caupen/Zorbel_Dance.sid", PsidBytes("Zorbel Dance"));
    Put(root_ + "/Caupen/quandle.dat", PsidBytes("Quandle"));  // a tune that kept its name
    Put(root_ + "/README.TXT", "read me\n");
    MakeDir(tree_.root() + "/lists");
    WriteFile(Map(), MAP_OF_RUN +
                         "caupen\tCaupen_\n"
                         "Caupen_\tCaupen\n"
                         "GAMES/A-F/EXAMPLE.DAT\tGAMES/A-F/Example_Tune.sid\n"
                         "GAMES/A-F/GONE.DAT\tGAMES/A-F/Gone.sid\n"  // deleted since
                         "Caupen/zorbel.dat\tCaupen/Zorbel_Dance.sid\n");
  }
  const std::string& root() const { return root_; }
  const std::string& beside() const { return tree_.root(); }
  std::string Map() const { return tree_.root() + "/moves.tsv"; }
  // A list's path as typed in the main directory.
  std::string List(const std::string& name) const { return "../lists/" + name; }
  std::string ListFile(const std::string& name) const { return tree_.root() + "/lists/" + name; }

 private:
  TempTree tree_;
  std::string root_;
};

ArgumentRun Relink(const ConvertedTree& tree, std::vector<std::string> vArgs) {
  vArgs.insert(vArgs.begin(), {"--relink", tree.Map()});
  return RunConverterWithArguments(tree.root(), vArgs, "");
}

struct ListLine {
  const char* szWhat;
  std::string before;
  std::string after;
};

TEST(Relink, RewritesEachFormOfAPathToWhatTheMapMovedAndNothingElse) {
  const ListLine LINES[] = {
      {"absolute, POSIX", "/home/u/chiptree/games/a-f/example.dat", "/home/u/chiptree/GAMES/A-F/Example_Tune.sid"},
      {"absolute, Windows", "C:\\chiptree\\GAMES\\A-F\\EXAMPLE.DAT", "C:\\chiptree\\GAMES\\A-F\\Example_Tune.sid"},
      {"relative to the list", "../chiptree/GAMES/A-F/EXAMPLE.DAT", "../chiptree/GAMES/A-F/Example_Tune.sid"},
      {"relative to the list, backslashes", "..\\chiptree\\GAMES\\A-F\\EXAMPLE.DAT",
       "..\\chiptree\\GAMES\\A-F\\Example_Tune.sid"},
      {"relative to the collection", "GAMES/A-F/EXAMPLE.DAT", "GAMES/A-F/Example_Tune.sid"},
      {"other letter cases, both separators", "Games\\a-f/Example.Dat", "GAMES\\A-F/Example_Tune.sid"},
      {"blanks around it", "  GAMES/A-F/EXAMPLE.DAT \t", "  GAMES/A-F/Example_Tune.sid \t"},
      {"file: URL", "file:///home/my%20music/chiptree/GAMES/A-F/EXAMPLE%2EDAT",
       "file:///home/my%20music/chiptree/GAMES/A-F/Example_Tune.sid"},
      {"file: URL with a drive", "file:///C:/chiptree/caupen/zorbel.dat",
       "file:///C:/chiptree/Caupen/Zorbel_Dance.sid"},
      {"below a renamed directory, its tune moved too", "../chiptree/caupen/zorbel.dat",
       "../chiptree/Caupen/Zorbel_Dance.sid"},
      {"below a directory renamed in two steps", "/music/chiptree/CAUPEN/quandle.dat",
       "/music/chiptree/Caupen/quandle.dat"},
      {"a directory", "../chiptree/caupen", "../chiptree/Caupen"},
      {"a directory with a separator at its end", "..\\chiptree\\caupen\\", "..\\chiptree\\Caupen\\"},
      {"a comment", "#EXTINF:-1,caupen/zorbel.dat", "#EXTINF:-1,caupen/zorbel.dat"},
      {"written after the conversion", "../chiptree/Caupen/Zorbel_Dance.sid", "../chiptree/Caupen/Zorbel_Dance.sid"},
      {"not in the map, not the collection's", "../chiptree/README.TXT", "../chiptree/README.TXT"},
      {"another scheme", "http://example.org/GAMES/A-F/EXAMPLE.DAT", "http://example.org/GAMES/A-F/EXAMPLE.DAT"},
      {"moved, then deleted: not found", "../chiptree/GAMES/A-F/GONE.DAT", "../chiptree/GAMES/A-F/GONE.DAT"},
      {"a tune the map does not know, with a control character: not in the map", "../chiptree/GAMES/A-F/TY\x1BPO.DAT",
       "../chiptree/GAMES/A-F/TY\x1BPO.DAT"},
  };
  ConvertedTree tree;
  std::string before = "#EXTM3U\n", after = "#EXTM3U\n";
  int iChanged = 0;
  for (const ListLine& line : LINES) {
    before += line.before + "\n";
    after += line.after + "\n";
    iChanged += line.before != line.after;
  }
  WriteFile(tree.ListFile("table.m3u8"), before);
  std::map<std::string, EntryState> mapCollection = TreeState(tree.root());

  ArgumentRun run = Relink(tree, {tree.List("table.m3u8")});
  EXPECT_EQ(EXIT_DONE, run.status) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(tree.List("table.m3u8") + ": " + std::to_string(iChanged) +
                " paths updated, 1 not found, 1 not in the map\n"
                "  not found: ../chiptree/GAMES/A-F/GONE.DAT\n"
                "  not in the map: ../chiptree/GAMES/A-F/TY\\x1BPO.DAT\n",
            run.out);
  std::vector<std::string> vWant = Lines(after), vHave = Lines(ReadFile(tree.ListFile("table.m3u8")));
  ASSERT_EQ(vWant.size(), vHave.size());
  for (std::size_t i = 1; i < vWant.size(); ++i) EXPECT_EQ(vWant[i], vHave[i]) << LINES[i - 1].szWhat;
  EXPECT_EQ(before, ReadFile(tree.ListFile("table.m3u8" + KEPT)));
  EXPECT_EQ("", StateDiff(mapCollection, TreeState(tree.root()))) << "the collection is only read";
}

struct WholeList {
  const char* szName;
  std::string before;
  std::string after;
};

// Every byte that is no path of the map's keeps its place: line ends, a
// last line without one, a byte-order mark, names in Latin-1.
std::vector<WholeList> WholeLists() {
  const std::string bom = "\xEF\xBB\xBF";
  return {
      {"crlf.m3u",
       "#EXTM3U\r\n#EXTINF:61,Example Tune\r\nC:\\chiptree\\GAMES\\A-F\\EXAMPLE.DAT\r\n\r\n#EXTINF:-1,Caf\xE9\r\n"
       "C:\\chiptree\\caupen\\zorbel.dat\r\n",
       "#EXTM3U\r\n#EXTINF:61,Example Tune\r\nC:\\chiptree\\GAMES\\A-F\\Example_Tune.sid\r\n\r\n#EXTINF:-1,Caf\xE9\r\n"
       "C:\\chiptree\\Caupen\\Zorbel_Dance.sid\r\n"},
      {"radio.pls",
       "[playlist]\r\nFile1=../chiptree/GAMES/A-F/EXAMPLE.DAT\r\nTitle1=GAMES/A-F/EXAMPLE.DAT\r\nLength1=-1\r\n"
       "File2=caupen/zorbel.dat\r\nNumberOfEntries=2\r\nVersion=2\r\n",
       "[playlist]\r\nFile1=../chiptree/GAMES/A-F/Example_Tune.sid\r\nTitle1=GAMES/A-F/EXAMPLE.DAT\r\nLength1=-1\r\n"
       "File2=Caupen/Zorbel_Dance.sid\r\nNumberOfEntries=2\r\nVersion=2\r\n"},
      {"paths.txt", "games/a-f/example.dat\n/data/M\xFCller \xE9t\xE9/notes.txt\ncaupen/zorbel.dat",
       "GAMES/A-F/Example_Tune.sid\n/data/M\xFCller \xE9t\xE9/notes.txt\nCaupen/Zorbel_Dance.sid"},
      {"bom.m3u8", bom + "#EXTM3U\nGAMES/A-F/EXAMPLE.DAT\n", bom + "#EXTM3U\nGAMES/A-F/Example_Tune.sid\n"},
  };
}

TEST(Relink, KeepsEveryOtherByteOfEveryFormatAndTheOldTextBeside) {
  ConvertedTree tree;
  std::vector<std::string> vArgs;
  for (const WholeList& list : WholeLists()) {
    WriteFile(tree.ListFile(list.szName), list.before);
    vArgs.push_back(tree.List(list.szName));
  }
  const std::string untouched = "#EXTM3U\r\nGAMES/A-F/Example_Tune.sid\r\n../chiptree/README.TXT\r\n";
  WriteFile(tree.ListFile("new.m3u"), untouched);
  vArgs.push_back(tree.List("new.m3u"));

  // A dry run shows every change and writes nothing.
  std::map<std::string, EntryState> mapBefore = TreeState(tree.beside());
  ArgumentRun dry = RunConverterWithArguments(
      tree.root(),
      [&] {
        std::vector<std::string> v = {"--dry-run", "--relink", tree.Map()};
        v.insert(v.end(), vArgs.begin(), vArgs.end());
        return v;
      }(),
      "");
  EXPECT_EQ(EXIT_DONE, dry.status) << dry.err;
  EXPECT_EQ(tree.List("crlf.m3u") + ": 2 paths updated, 0 not found\n" +
                "  C:\\chiptree\\GAMES\\A-F\\EXAMPLE.DAT -> C:\\chiptree\\GAMES\\A-F\\Example_Tune.sid\n" +
                "  C:\\chiptree\\caupen\\zorbel.dat -> C:\\chiptree\\Caupen\\Zorbel_Dance.sid\n",
            dry.out.substr(0, dry.out.find(tree.List("radio.pls"))));
  EXPECT_TRUE(EndsWith(dry.out, tree.List("new.m3u") + ": 0 paths updated, 0 not found\n\n"
                                                       "Nothing was written: this was a dry run.\n"))
      << dry.out;
  Compared readOnly;
  readOnly.bFileAccessTimes = false;
  EXPECT_EQ("", StateDiff(mapBefore, TreeState(tree.beside()), readOnly));

  ArgumentRun run = Relink(tree, vArgs);
  EXPECT_EQ(EXIT_DONE, run.status) << run.err;
  EXPECT_EQ("", run.err);
  for (const WholeList& list : WholeLists()) {
    EXPECT_EQ(list.after, ReadFile(tree.ListFile(list.szName))) << list.szName;
    EXPECT_EQ(list.before, ReadFile(tree.ListFile(list.szName + KEPT))) << list.szName;
  }
  // A list with nothing to change is not rewritten.
  EXPECT_EQ(untouched, ReadFile(tree.ListFile("new.m3u")));
  EXPECT_FALSE(Exists(tree.ListFile("new.m3u" + KEPT)));
  EXPECT_EQ(WholeLists().size() * 2 + 1, ListNames(tree.beside() + "/lists").size());

  // Relinked once, a list has nothing more to change.
  ArgumentRun again = Relink(tree, vArgs);
  EXPECT_EQ(EXIT_DONE, again.status) << again.err;
  std::vector<std::string> vReport = Lines(again.out);
  EXPECT_EQ(WholeLists().size() + 1, vReport.size());
  for (const std::string& line : vReport) EXPECT_TRUE(EndsWith(line, ": 0 paths updated, 0 not found")) << line;
}

TEST(Relink, ShowsTwentyPathsThatStayBrokenThenTheirCount) {
  ConvertedTree tree;
  std::string list = "GAMES/A-F/EXAMPLE.DAT\n", want = ": 1 path updated, 4 not found, 21 not in the map\n";
  for (int i = 0; i < 25; ++i) {
    std::string path = i % 8 == 0 ? "GAMES/A-F/gone.dat" : "GAMES/A-F/TYPO" + std::to_string(i) + ".SID";
    list += path + "\n";
    if (i < 20) want += (i % 8 == 0 ? "  not found: " : "  not in the map: ") + path + "\n";
  }
  WriteFile(tree.ListFile("many.txt"), list);
  ArgumentRun run = Relink(tree, {tree.List("many.txt")});
  EXPECT_EQ(EXIT_DONE, run.status) << run.err;
  EXPECT_EQ(tree.List("many.txt") + want + "  and 5 more\n", run.out);
}

// ---- After a real run ----------------------------------------------------------------

// Every path of the playlist names the very tune it named before the run.
void ExpectEveryLineNamesItsTune(const Collection& disk, const SampleCollection& sample, const std::string& list) {
  std::vector<std::string> vTunes;
  for (const SampleFile& file : sample.vFiles) {
    if (StartsWith(file.strBytes, "PSID")) vTunes.push_back(file.strBytes);
  }
  std::vector<std::string> vPaths;
  for (const std::string& line : Lines(ReadFile(list))) {
    if (!StartsWith(line, "#")) vPaths.push_back(line);
  }
  ASSERT_EQ(vTunes.size(), vPaths.size());
  std::size_t uSid = 0;
  for (std::size_t i = 0; i < vPaths.size(); ++i) {
    ASSERT_TRUE(Exists(disk.beside() + "/" + vPaths[i])) << vPaths[i];
    EXPECT_EQ(vTunes[i], ReadFile(disk.beside() + "/" + vPaths[i])) << vPaths[i];
    uSid += EndsWith(vPaths[i], ".sid");
  }
  // Only the tunes whose new name went to another stay .dat.
  EXPECT_GT(uSid, vPaths.size() * 9 / 10);
}

TEST(RelinkAfterARun, EveryPathOfAPlaylistNamesItsTuneAgain) {
  SampleCollection sample = PlanSampleCollection(300, 81);
  Collection disk(sample);
  WriteFile(disk.Map("all.m3u"), SamplePlaylist(sample, "chiptree"));
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "y\n");
  ASSERT_NE(std::string::npos, run.out.find("\nConversion time = ")) << run.out << run.err;

  ArgumentRun relink = RunConverterWithArguments(disk.root(), {"--relink", disk.Map(), "../all.m3u"}, "");
  EXPECT_EQ(EXIT_DONE, relink.status) << relink.err;
  EXPECT_TRUE(StartsWith(relink.out, "../all.m3u: ")) << relink.out;
  EXPECT_TRUE(EndsWith(relink.out, " paths updated, 0 not found\n")) << relink.out;
  ExpectEveryLineNamesItsTune(disk, sample, disk.Map("all.m3u"));
}

TEST(RelinkAfterARun, AMapOfAnInterruptedRunAndTheRunThatFinishedItServesAsOne) {
  SampleCollection sample = PlanSampleCollection(300, 82);
  // Killed once its section of the map holds the directories and a tune, or a hundred.
  for (int iLines : {1, 100}) {
    SCOPED_TRACE("killed after " + std::to_string(iLines) + " progress lines");
    Collection disk(sample);
    WriteFile(disk.Map("all.m3u"), SamplePlaylist(sample, "chiptree"));
    {
      ConverterSession session(disk.root(), {"--map", disk.Map()});
      ASSERT_TRUE(session.WaitFor("(Y/N) > "));
      session.Type("y\n");
      ASSERT_TRUE(session.WaitForCount(P("\n./"), static_cast<std::size_t>(iLines)));
      session.Kill();
      session.Finish();
    }
    ArgumentRun rest = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, YES_TO_EVERY_PROMPT);
    ASSERT_NE(std::string::npos, rest.out.find("\nConversion time = ")) << rest.out << rest.err;
    std::vector<std::string> vMap = Lines(AsLines(ReadFile(disk.Map())));
    ASSERT_EQ(2, std::count(vMap.begin(), vMap.end(), "# yrma_2 map of a conversion")) << "two sections";

    ArgumentRun relink = RunConverterWithArguments(disk.root(), {"--relink", disk.Map(), "../all.m3u"}, "");
    EXPECT_EQ(EXIT_DONE, relink.status) << relink.err;
    EXPECT_TRUE(EndsWith(relink.out, " paths updated, 0 not found\n")) << relink.out;
    ExpectEveryLineNamesItsTune(disk, sample, disk.Map("all.m3u"));
  }
}

// ---- Refusals and failures -------------------------------------------------------

struct RefusedMap {
  const char* szWhat;
  std::string map;
  std::string message;  // after the map's path
  int iStatus;
};

TEST(RelinkRefuses, AMapThatAnUndoWouldRefuseOrThatOfADryRunAndChangesNothing) {
  ConvertedTree tree;
  WriteFile(tree.ListFile("all.m3u"), "GAMES/A-F/EXAMPLE.DAT\n");
  const RefusedMap MAPS[] = {
      {"a dry run's",
       "# yrma_2 map of a dry run: nothing was moved\nGAMES/A-F/EXAMPLE.DAT\tGAMES/A-F/Example_Tune.sid\n",
       " is the map of a dry run: nothing was moved, so no list needs to follow it", EXIT_BAD_USAGE},
      {"a line out of the main directory", MAP_OF_RUN + "GAMES/A-F/EXAMPLE.DAT\t../outside/Example_Tune.sid\n",
       ", line 2: its new path holds an empty, \".\" or \"..\" name: it must lie inside the main directory",
       EXIT_BAD_USAGE},
      {"a directory moved into itself", MAP_OF_RUN + "GAMES\tGAMES/A-F/GAMES\n",
       " moves " + P("./GAMES") + " into " + P("./GAMES/A-F/GAMES") + ", inside itself, which no run does",
       EXIT_BAD_USAGE},
      {"no map", "GAMES/A-F/EXAMPLE.DAT\tGAMES/A-F/Example_Tune.sid\n", " is not a map written by yrma_2",
       EXIT_BAD_USAGE},
  };
  std::map<std::string, EntryState> mapBefore = TreeState(tree.beside());
  Compared readOnly;  // the map is read
  readOnly.bFileAccessTimes = false;
  for (const RefusedMap& refused : MAPS) {
    SCOPED_TRACE(refused.szWhat);
    WriteFile(tree.Map(), refused.map);
    mapBefore["moves.tsv"] = TreeState(tree.beside())["moves.tsv"];
    ArgumentRun run = Relink(tree, {tree.List("all.m3u")});
    EXPECT_EQ(refused.iStatus, run.status);
    EXPECT_EQ("yrma_2: " + tree.Map() + refused.message + "\n", run.err);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", StateDiff(mapBefore, TreeState(tree.beside()), readOnly));
  }
  ArgumentRun missing = RunConverterWithArguments(tree.root(), {"--relink", "../none.tsv", tree.List("all.m3u")}, "");
  EXPECT_EQ(EXIT_SOMETHING_FAILED, missing.status);
  std::string said = missing.err.substr(0, missing.err.find('\n'));
  EXPECT_EQ(WithReason("yrma_2: the map ../none.tsv cannot be read", "No such file or directory", said) + "\n",
            missing.err);
}

TEST(RelinkRefuses, AListItMayNotRewriteAndDoesTheOthers) {
  ConvertedTree tree;
  const std::string text = "GAMES/A-F/EXAMPLE.DAT\n";
  const std::string inside = "GAMES/list.m3u";
  Put(tree.root() + "/" + inside, text);
  WriteFile(tree.ListFile("kept.m3u"), text);
  WriteFile(tree.ListFile("kept.m3u" + KEPT), "an older list of mine\n");
  WriteFile(tree.ListFile("linked.m3u"), text);
  bool bHardLinks = MakeHardLink(tree.ListFile("linked.m3u"), tree.beside() + "/second.m3u");
  MakeDir(tree.ListFile("folder.m3u"));
  WriteFile(tree.ListFile("good.m3u"), text);
  std::vector<std::string> vArgs = {inside,
                                    "../chiptree/" + inside,
                                    tree.List("kept.m3u"),
                                    tree.List("missing.m3u"),
                                    tree.List("folder.m3u"),
                                    tree.List("good.m3u")};
  std::string want = "yrma_2: " + inside +
                     " lies inside the collection, which holds only what the conversion made: it is left as it is\n"
                     "yrma_2: ../chiptree/" +
                     inside +
                     " lies inside the collection, which holds only what the conversion made: it is left as it is\n"
                     "yrma_2: " +
                     tree.List("kept.m3u") + " is left as it is: its old text would be kept as " +
                     tree.List("kept.m3u") + KEPT +
                     ", which exists already\n"
                     "yrma_2: " +
                     tree.List("missing.m3u") + " does not exist\n" + "yrma_2: " + tree.List("folder.m3u") + NOT_PLAIN;
  if (bHardLinks) {
    vArgs.insert(vArgs.end() - 1, tree.List("linked.m3u"));
    want += "yrma_2: " + tree.List("linked.m3u") + NOT_PLAIN;
  }
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink("good.m3u", tree.ListFile("link.m3u").c_str()));
  vArgs.insert(vArgs.end() - 1, tree.List("link.m3u"));
  want += "yrma_2: " + tree.List("link.m3u") + NOT_PLAIN;
#endif
  std::map<std::string, EntryState> mapBefore = TreeState(tree.beside());

  ArgumentRun run = Relink(tree, vArgs);
  EXPECT_EQ(EXIT_SOMETHING_FAILED, run.status);
  EXPECT_EQ(want, run.err);
  EXPECT_EQ(tree.List("good.m3u") + ": 1 path updated, 0 not found\n", run.out);
  std::map<std::string, EntryState> mapWant = mapBefore;
  mapWant["lists/good.m3u"] = FileState("GAMES/A-F/Example_Tune.sid\n");
  mapWant["lists/good.m3u" + KEPT] = FileState(text);
  EXPECT_EQ("", StateDiff(mapWant, TreeState(tree.beside()), ContentOnly()));
}

#ifndef _WIN32  // a file system of its own needs root and loop devices
// Fills the file system that holds dir to its last byte.
void Fill(const std::string& dir) {
  std::FILE* pFile = std::fopen((dir + "/filler").c_str(), "wb");
  if (!pFile) return;
  std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), pFile) == block.size() && std::fflush(pFile) == 0) {
  }
  std::fclose(pFile);
}

TEST(RelinkRefuses, AListOnAFullDiskStaysWholeAndNothingIsLeftBeside) {
  MountedImage image(IMAGE_EXT4, 8);
  if (!image.why().empty()) GTEST_SKIP() << "no ext4 image could be mounted: " << image.why();
  ConvertedTree tree;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "../chiptree/GAMES/A-F/EXAMPLE.DAT\n";
  const std::string list = image.dir() + "/all.m3u";
  WriteFile(list, text);
  Fill(image.dir());

  ArgumentRun run = Relink(tree, {list});
  EXPECT_EQ(EXIT_SOMETHING_FAILED, run.status);
  EXPECT_EQ("yrma_2: " + list + " could not be rewritten (No space left on device): it is left as it is\n", run.err);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(text, ReadFile(list));
  EXPECT_EQ((std::vector<std::string>{"all.m3u", "filler", "lost+found"}), ListNames(image.dir()));

  // With room again, the same command rewrites it.
  ASSERT_EQ(0, std::remove((image.dir() + "/filler").c_str()));
  ArgumentRun again = Relink(tree, {list});
  EXPECT_EQ(EXIT_DONE, again.status) << again.err;
  EXPECT_EQ(text, ReadFile(list + KEPT));
  EXPECT_TRUE(StartsWith(ReadFile(list), "../chiptree/GAMES/A-F/Example_Tune.sid\n"));
}
#endif

}  // namespace
