// The options of the converter, run for real: a dry run shows what a real run
// would do and changes nothing, the map of a run records every move, its undo
// gives the tree back, and a bad command line touches nothing.
//
// The dry run is held to one property: over the same tree it prints the
// lines, log and map of a real run answered yes at every prompt, apart from
// the order in which directories come, and leaves the tree exactly as it was.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/options.h"
#include "support/collections.h"
#include "support/converter_process.h"
#include "support/map_lines.h"
#include "support/mounted_image.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"
#include "tools/sample_collection.h"

namespace {

const char* const YES_TO_EVERY_PROMPT = "y\ny\ny\ny\n";
const std::string MAP_OF_RUN = "# yrma_2 map of a conversion";
const std::string MAP_OF_DRY_RUN = "# yrma_2 map of a dry run: nothing was moved";
const std::string TIME_LINE = "\nConversion time = ";
const std::string LOG_HEADING = "\nyrma_2.err would hold:\n";
const std::string ERROR_LOG = "yrma_2.err";
const std::string DOCUMENT_AFTER = "DOCUMENTS/qx_sids.txt";
const std::string FIRST_PROMPT_END = "(Y/N) > ";
const std::string WARNING_PROMPT = "Do you wish to continue? > ";

constexpr int SEEDS = 20;
constexpr int SEED_TUNES = 60;
constexpr int CASE_TUNES = 80;
constexpr int UNDO_TUNES = 150;

// ---- Texts --------------------------------------------------------------------

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t uCount = 0;
  for (std::size_t uPos = text.find(part); uPos != std::string::npos; uPos = text.find(part, uPos + 1)) {
    ++uCount;
  }
  return uCount;
}

std::string Usage() {
  std::ostringstream out;
  PrintUsage(out);
  return out.str();
}

std::string Version() {
  std::ostringstream out;
  PrintVersion(out);
  return out.str();
}

// ---- Collections on the disk -----------------------------------------------------

const SampleDir& DirOf(const SampleCollection& sample, const std::string& final) {
  for (const SampleDir& dir : sample.vDirs) {
    if (dir.strFinal == final) return dir;
  }
  throw std::runtime_error("the sample has no directory " + final);
}

void AddFile(SampleCollection& sample, const SampleDir& dir, const std::string& name, const std::string& bytes) {
  sample.vFiles.push_back({dir.strOld, dir.strFinal, name, bytes});
}

void AddTune(SampleCollection& sample, const SampleDir& dir, const std::string& name, const std::string& title) {
  AddFile(sample, dir, name, PsidBytes(title, std::string(700, '\x5a') + name));
}

void AddDir(SampleCollection& sample, const std::string& path) { sample.vDirs.push_back({path, path}); }

// ---- Dry run and real run ----------------------------------------------------------

// A dry run's output taken apart.
struct DryOutput {
  std::vector<std::string> vWarnings;
  std::vector<std::string> vLines;  // what a real run would print before its summary
  std::string outcome;              // the summary after the time line
  std::vector<std::string> vLog;    // what yrma_2.err would hold
};

// The summary after "Conversion time = N seconds\n", up to szEnd.
std::string OutcomeAfter(const std::string& out, std::size_t uTime, std::size_t uEnd) {
  std::size_t uSeconds = out.find(" seconds\n", uTime);
  if (uSeconds == std::string::npos || uSeconds > uEnd) return "(no time line)";
  return out.substr(uSeconds + 9, uEnd - uSeconds - 9);
}

DryOutput TakeApart(const std::string& out) {
  DryOutput dry;
  std::size_t uTime = out.find(TIME_LINE);
  if (uTime == std::string::npos) {
    dry.vLines.push_back("(no summary in: " + out + ")");
    return dry;
  }
  for (const std::string& line : Lines(out.substr(0, uTime))) {
    bool bWarning = dry.vLines.empty() && StartsWith(line, "Warning: ");
    (bWarning ? dry.vWarnings : dry.vLines).push_back(line);
  }
  std::size_t uHeading = out.find(LOG_HEADING, uTime);
  std::size_t uEnd = uHeading == std::string::npos ? out.size() : uHeading;
  dry.outcome = OutcomeAfter(out, uTime, uEnd);
  if (uHeading != std::string::npos) dry.vLog = Lines(out.substr(uHeading + LOG_HEADING.size()));
  return dry;
}

// One collection written twice, side by side, the same way, so that both
// copies list their directories alike: in a temporary tree, or in another
// directory (a mounted file system) with the maps still beside them here.
class TwoCopies {
 public:
  explicit TwoCopies(const SampleCollection& sample, const std::string& rootName = "chiptree",
                     const std::string& where = "")
      : dry_((where.empty() ? tree_.root() : where) + "/dry/" + rootName),
        real_((where.empty() ? tree_.root() : where) + "/real/" + rootName) {
    MakeDir((where.empty() ? tree_.root() : where) + "/dry");
    MakeDir((where.empty() ? tree_.root() : where) + "/real");
    Write(dry_, sample);
    Write(real_, sample);
  }
  const std::string& dry() const { return dry_; }
  const std::string& real() const { return real_; }
  std::string DryMap() const { return tree_.root() + "/dry.map"; }
  std::string RealMap() const { return tree_.root() + "/real.map"; }

 private:
  TempTree tree_;
  std::string dry_;
  std::string real_;
};

// The dry run's arguments, in each of the spellings the options allow.
std::vector<std::string> DryRunArguments(int iSpelling, const std::string& map) {
  switch (iSpelling % 3) {
    case 0: return {"--dry-run", "--map", map};
    case 1: return {"-n", "--map=" + map};
    default: return {"--map", map, "-n"};
  }
}

// The dry run on one copy, a real run on the other, and the promise between
// them. The dry run's output comes back. unchanged says what of the dry
// run's copy must stay as it was.
std::string ExpectDryRunShowsTheRealRun(const TwoCopies& copies, int iSpelling = 0,
                                        const Compared& unchanged = Compared()) {
  std::map<std::string, EntryState> mapBefore = TreeState(copies.dry());
  ArgumentRun dry = RunConverterWithArguments(copies.dry(), DryRunArguments(iSpelling, copies.DryMap()), "");
  EXPECT_EQ("", StateDiff(mapBefore, TreeState(copies.dry()), unchanged)) << "the dry run changed the tree";
  ArgumentRun real = RunConverterWithArguments(copies.real(), {"--map", copies.RealMap()}, YES_TO_EVERY_PROMPT);
  // Each tune that stays behind is named with the reason on the standard error, by both runs.
  for (const std::string& line : Lines(real.err)) EXPECT_TRUE(StartsWith(line, "Could not move ")) << line;
  EXPECT_EQ("", LinesDiff(Lines(real.err), Lines(dry.err)));

  DryOutput shown = TakeApart(dry.out);
  EXPECT_EQ("", LinesDiff(ProgressLines(real.out), shown.vLines)) << "the dry run printed:\n" << dry.out;
  EXPECT_EQ(Count(real.out, WARNING_PROMPT), shown.vWarnings.size()) << dry.out;
  std::size_t uTime = real.out.rfind(TIME_LINE);
  EXPECT_EQ(OutcomeAfter(real.out, uTime, real.out.size()), shown.outcome);
  std::vector<std::string> vRealLog = FileLines(copies.real() + "/" + ERROR_LOG);
  EXPECT_EQ("", LinesDiff(vRealLog, shown.vLog));
  EXPECT_EQ(vRealLog.empty(), dry.out.find(LOG_HEADING) == std::string::npos);

  std::vector<std::string> vDryMap = FileLines(copies.DryMap());
  std::vector<std::string> vRealMap = FileLines(copies.RealMap());
  int iWant = vRealLog.empty() ? EXIT_DONE : EXIT_SOMETHING_FAILED;
  EXPECT_EQ(iWant, real.status);
  EXPECT_EQ(iWant, dry.status);

  EXPECT_FALSE(vDryMap.empty() || vRealMap.empty());
  if (vDryMap.empty() || vRealMap.empty()) return dry.out;
  EXPECT_EQ(MAP_OF_DRY_RUN, vDryMap[0]);
  EXPECT_EQ(MAP_OF_RUN, vRealMap[0]);
  EXPECT_EQ("", LinesDiff(std::vector<std::string>(vRealMap.begin() + 1, vRealMap.end()),
                          std::vector<std::string>(vDryMap.begin() + 1, vDryMap.end())));
  return dry.out;
}

// Each seed a test of its own, so that they run side by side.
class OptionsDryRunOnSeed : public ::testing::TestWithParam<int> {};

TEST_P(OptionsDryRunOnSeed, ShowsWhatARealRunDoes) {
  TwoCopies copies(PlanSampleCollection(SEED_TUNES, static_cast<unsigned>(GetParam())));
  ExpectDryRunShowsTheRealRun(copies, GetParam());
}

INSTANTIATE_TEST_SUITE_P(GeneratedCollections, OptionsDryRunOnSeed, ::testing::Range(1, SEEDS + 1));

// ---- Cases the generator does not make ---------------------------------------------

const std::string TUNES = "GAMES/A-F";  // a directory renamed in two steps

void NamesClashInLetterCase(SampleCollection& sample) {
  const SampleDir& dir = DirOf(sample, TUNES);
  AddTune(sample, dir, "CASE1.DAT", "Zorbel Hymn");
  AddTune(sample, dir, "case2.dat", "ZORBEL HYMN");
  AddTune(sample, dir, "STAR.DAT", "Zorbel Star");
  AddFile(sample, dir, "zorbel_star.SID", "a file that is no tune");
}

void FallbackNames(SampleCollection& sample) {
  const SampleDir& dir = DirOf(sample, TUNES);
  AddTune(sample, dir, "EMPTY.DAT", "");
  AddTune(sample, dir, "device.dat", "Con");
  AddTune(sample, dir, "QUIET.DAT", "");
  AddTune(sample, dir, "QUIET2.DAT", "Quiet");
  AddTune(sample, dir, "DOTS.DAT", "...");
}

void DirectoryBearsANewName(SampleCollection& sample) {
  const SampleDir dir = DirOf(sample, TUNES);
  AddTune(sample, dir, "DREAM.DAT", "Zorbel Dream");
  AddTune(sample, dir, "river.dat", "Zorbel River");
  AddDir(sample, dir.strOld + "/Zorbel_Dream.sid");
  AddDir(sample, dir.strOld + "/ZORBEL_RIVER.SID");
}

void DirectoryRenameTargetsExist(SampleCollection& sample) {
  const SampleDir dir = DirOf(sample, "Rouriv_Fikov");
  AddDir(sample, "ROURIV_FIKOV");
  AddTune(sample, dir, "FIKOV.DAT", "Fikov Theme");
  sample.vFiles.push_back({"", "", "GAMES_", "a file where a directory is to go"});
}

void LockedTune(SampleCollection& sample) { AddTune(sample, DirOf(sample, TUNES), "LOCKED.DAT", "Zorbel Locked"); }

void LockTune(const std::string& root) {
  for (const auto& entry : Snapshot(root)) {
    if (NameOf(entry.first) == "LOCKED.DAT") MakeReadOnly(root + "/" + entry.first);
  }
}

struct PreviewCase {
  const char* name;                       // of its test
  void (*pfnPlan)(SampleCollection&);     // files and directories added to the plan
  void (*pfnOnDisk)(const std::string&);  // done to each copy once written
  const char* rootName;
  bool bConvertFirst;  // both copies converted once before
  const char* shown;   // what shows that the case came about ('/' as separator)
};

const PreviewCase PREVIEW_CASES[] = {
    {"NamesThatClashInLetterCase", NamesClashInLetterCase, nullptr, "chiptree", false,
     "\nDuplicate File? : ./GAMES/A-F/STAR.dat\n"},
    {"FallbackNames", FallbackNames, nullptr, "chiptree", false, "\n./GAMES/A-F/Device.sid\n"},
    {"DirectoriesBearingATunesNewName", DirectoryBearsANewName, nullptr, "chiptree", false,
     "\n./GAMES/A-F/Zorbel_Dream.sid/DREAM.dat\n"},
    {"DirectoryRenamesWhoseTargetsExist", DirectoryRenameTargetsExist, nullptr, "chiptree", false,
     " to Rouriv_Fikov: "},
    {"ReadOnlyTune", LockedTune, LockTune, "chiptree", false, "\n./GAMES/A-F/Zorbel_Locked.sid\n"},
    {"MainDirectoryNotNamedChiptree", nullptr, nullptr, "mytunes", false, "Warning: no directory named chiptree"},
    {"CollectionConvertedAlready", nullptr, nullptr, "chiptree", true, "Warning: Orvy Tervask directory not detected!"},
};

void PrintTo(const PreviewCase& preview, std::ostream* pOut) { *pOut << preview.name; }

class OptionsDryRunIn : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(OptionsDryRunIn, ShowsWhatARealRunDoes) {
  const PreviewCase& preview = GetParam();
  SampleCollection sample = PlanSampleCollection(CASE_TUNES, 77);
  if (preview.pfnPlan) preview.pfnPlan(sample);
  TwoCopies copies(sample, preview.rootName);
  for (const std::string& root : {copies.dry(), copies.real()}) {
    if (preview.pfnOnDisk) preview.pfnOnDisk(root);
    if (preview.bConvertFirst) {
      ASSERT_EQ(0, RunConverter(root, "y\n").status);
    }
  }
  int iSpelling = 0;
  while (std::string(PREVIEW_CASES[iSpelling].name) != preview.name) ++iSpelling;
  std::string shown = ExpectDryRunShowsTheRealRun(copies, iSpelling);
  EXPECT_NE(std::string::npos, shown.find(P(preview.shown))) << shown;
}

INSTANTIATE_TEST_SUITE_P(CasesTheGeneratorLacks, OptionsDryRunIn, ::testing::ValuesIn(PREVIEW_CASES),
                         [](const ::testing::TestParamInfo<PreviewCase>& info) {
                           return std::string(info.param.name);
                         });

#ifndef _WIN32  // permission bits of directories, which root does not heed
TEST(OptionsDryRun, ShowsWhatARealRunDoesInDirectoriesWithoutWritePermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any directory";
  SampleCollection sample = PlanSampleCollection(CASE_TUNES, 78);
  AddDir(sample, "EXTRA");
  AddTune(sample, sample.vDirs.back(), "LOCKED.DAT", "Zorbel Locked");
  const SampleDir& various = DirOf(sample, "VARIOUS");
  AddTune(sample, DirOf(sample, TUNES), "INSIDE.DAT", "Zorbel Inside");
  TwoCopies copies(sample);
  for (const std::string& root : {copies.dry(), copies.real()}) {
    // Tunes cannot leave the first two; the directories below the third cannot be renamed.
    for (const std::string& dir : {std::string("EXTRA"), DirOf(sample, TUNES).strOld, various.strOld}) {
      ASSERT_EQ(0, chmod((root + "/" + dir).c_str(), 0555));
    }
  }
  ExpectDryRunShowsTheRealRun(copies);
  std::vector<std::string> vLog = FileLines(copies.real() + "/" + ERROR_LOG);
  EXPECT_NE(vLog.end(), std::find(vLog.begin(), vLog.end(), "Duplicate File? : ./EXTRA/LOCKED.dat"));
}
#endif

#ifdef __linux__  // loop devices and the FUSE driver of exFAT
// exFAT finds a name in any letter case: the second step of a rename that
// only changes letter case lands on a name that the first step took away.
TEST(OptionsDryRun, ShowsWhatARealRunDoesOnAFileSystemThatFoldsLetterCase) {
  MountedImage image(IMAGE_EXFAT, 64);
  if (!image.why().empty()) GTEST_SKIP() << "no exFAT image could be mounted: " << image.why();
  SampleCollection sample = PlanSampleCollection(CASE_TUNES * 4, 79);
  NamesClashInLetterCase(sample);
  DirectoryRenameTargetsExist(sample);
  TwoCopies copies(sample, "chiptree", image.dir());
  // Its FUSE driver sets a file's access time when it is read, whatever the reader asks.
  Compared unchanged;
  unchanged.bFileAccessTimes = false;
  std::string shown = ExpectDryRunShowsTheRealRun(copies, 0, unchanged);
  EXPECT_EQ(std::string::npos, shown.find("Caupen_")) << shown;
}
#endif

// ---- Map and undo --------------------------------------------------------------------

TEST(OptionsUndo, GivesTheTreeBackAsItWas) {
  SampleCollection sample = PlanSampleCollection(UNDO_TUNES, 31);
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "y\n");
  ASSERT_TRUE(Exists(disk.Path(DOCUMENT_AFTER))) << run.out;

  std::string map = ReadFile(disk.Map());
  EXPECT_EQ(std::string::npos, map.find('\\')) << "'/' between names on every system";
  std::vector<MapLine> vLines = MapLines(disk.Map());
  std::vector<MapLine> vMoves = Moves(vLines);
  ASSERT_GT(vMoves.size(), static_cast<std::size_t>(UNDO_TUNES));
  ASSERT_TRUE(vLines.back().bDocument);
  EXPECT_EQ(DOCUMENT_AFTER + "\t" + DOCUMENT_AFTER + "\t" + std::string(35, ' ') + "release 1.6",
            FileLines(disk.Map()).back());

  ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
  EXPECT_EQ(EXIT_DONE, undo.status);
  EXPECT_EQ("", undo.err);
  EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), DocumentOf(sample)));
  // Newest first, each old path as it comes back.
  std::string want;
  for (auto it = vMoves.rbegin(); it != vMoves.rend(); ++it) want += P("./" + it->old_path) + "\n";
  EXPECT_EQ(want + UndoneLine(vMoves.size(), vMoves.size(), "has its fifth line back"), undo.out);
}

// The first tune moved, in the map, that lies in a directory and has small
// letters in its old name.
std::size_t TuneWithSmallLetters(const std::vector<MapLine>& vMoves, std::size_t uFrom) {
  for (std::size_t i = uFrom; i < vMoves.size(); ++i) {
    const MapLine& move = vMoves[i];
    bool bInADirectory = move.old_path.find('/') != std::string::npos;
    if (EndsWith(move.new_path, ".sid") && bInADirectory && Upper(NameOf(move.old_path)) != NameOf(move.old_path)) {
      return i;
    }
  }
  return vMoves.size();
}

// Where a tune moved by the conversion lay in the original tree.
const SampleFile* OriginalOf(const SampleCollection& sample, const MapLine& move) {
  for (const SampleFile& file : sample.vFiles) {
    if (Join(file.strFinalDir, file.strName) == move.old_path) return &file;
  }
  return nullptr;
}

TEST(OptionsUndo, ReportsTheMovesThatCannotBeReversedAndReversesTheRest) {
  SampleCollection sample = PlanSampleCollection(UNDO_TUNES, 32);
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "y\n");
  std::vector<MapLine> vMoves = Moves(MapLines(disk.Map()));
  std::size_t uTaken = TuneWithSmallLetters(vMoves, 0);
  std::size_t uGone = TuneWithSmallLetters(vMoves, uTaken + 1);
  ASSERT_LT(uGone, vMoves.size());
  const MapLine taken = vMoves[uTaken];
  const MapLine gone = vMoves[uGone];
  const SampleFile* pTaken = OriginalOf(sample, taken);
  const SampleFile* pGone = OriginalOf(sample, gone);
  ASSERT_TRUE(pTaken && pGone);

  // The old name taken in other letters, and a tune removed.
  const std::string takenBy = Join(pTaken->strFinalDir, Upper(pTaken->strName));
  WriteFile(disk.Path(takenBy), "a file put where a tune was");
  ASSERT_TRUE(std::remove(disk.Path(gone.new_path).c_str()) == 0);

  ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
  EXPECT_EQ(EXIT_SOMETHING_FAILED, undo.status);
  std::vector<std::string> vFailed;
  for (const std::string& line : Lines(undo.out)) {
    if (StartsWith(line, "Could not move ")) vFailed.push_back(line);
  }
  ASSERT_EQ(2u, vFailed.size()) << undo.out;
  EXPECT_EQ(
      "Could not move " + P("./" + gone.new_path) + " back to " + P("./" + gone.old_path) + ": it is no longer there",
      vFailed[0]);
  EXPECT_TRUE(StartsWith(vFailed[1],
                         "Could not move " + P("./" + taken.new_path) + " back to " + P("./" + taken.old_path) + ": "))
      << vFailed[1];
  std::string done = UndoneLine(vMoves.size() - 2, vMoves.size(), "has its fifth line back");
  EXPECT_TRUE(EndsWith(undo.out, done)) << undo.out;

  // Everything else is back; the tune that found its name taken stays under its new one.
  std::map<std::string, EntryState> mapWant = mapOriginal;
  const std::string takenOld = Join(pTaken->strDir, pTaken->strName);
  mapWant[Join(pTaken->strDir, NameOf(taken.new_path))] = mapWant[takenOld];
  mapWant.erase(takenOld);
  mapWant.erase(Join(pGone->strDir, pGone->strName));
  std::map<std::string, EntryState> mapNow = TreeState(disk.root());
  const std::string takenByNow = Join(pTaken->strDir, Upper(pTaken->strName));
  ASSERT_EQ(1u, mapNow.count(takenByNow));
  EXPECT_EQ("a file put where a tune was", mapNow[takenByNow].bytes);
  mapNow.erase(takenByNow);
  EXPECT_EQ("", UndoDiff(mapWant, mapNow, DocumentOf(sample)));
}

// Maps that cannot be undone: nothing on the disk changes.
TEST(OptionsUndo, RefusesWhatIsNoMapOfAConversion) {
  SampleCollection sample = PlanSampleCollection(40, 33);
  Collection disk(sample);
  ArgumentRun dry = RunConverterWithArguments(disk.root(), {"--dry-run", "--map", disk.Map("dry.map")}, "");
  ASSERT_EQ(MAP_OF_DRY_RUN, FileLines(disk.Map("dry.map"))[0]);
  WriteFile(disk.Map("text.map"), "Just some notes.\n");
  WriteFile(disk.Map("line.map"), TextBytes(MAP_OF_RUN + "\nGAMES\tGAMES_\nnot a line of a map\n"));
  WriteFile(disk.Map("escape.map"), TextBytes(MAP_OF_RUN + "\nGAMES\\q\tGAMES_\n"));
  struct Refusal {
    std::string map;
    std::string message;
    int iExit;           // a map refused is a bad command line; one that cannot be read, a failure
    std::string reason;  // of the system, on POSIX, for a map that cannot be read
  };
  const Refusal REFUSALS[] = {
      {disk.Map("dry.map"), disk.Map("dry.map") + " is the map of a dry run: nothing was moved, so nothing is undone",
       EXIT_BAD_USAGE, ""},
      {disk.Map("text.map"), disk.Map("text.map") + " is not a map written by yrma_2", EXIT_BAD_USAGE, ""},
      {disk.Map("line.map"), disk.Map("line.map") + ", line 3: not a line of a map", EXIT_BAD_USAGE, ""},
      {disk.Map("escape.map"), disk.Map("escape.map") + ", line 2: not a line of a map", EXIT_BAD_USAGE, ""},
      {disk.Map("missing.map"), "the map " + disk.Map("missing.map") + " cannot be read", EXIT_SOMETHING_FAILED,
       "No such file or directory"},
  };
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  for (const Refusal& refusal : REFUSALS) {
    SCOPED_TRACE(refusal.map);
    ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", refusal.map}, "");
    EXPECT_EQ(refusal.iExit, undo.status);
    std::string said = undo.err.substr(0, undo.err.find('\n'));
    std::string want = "yrma_2: " + refusal.message;
    if (!refusal.reason.empty()) want = WithReason(want, refusal.reason, said);
    EXPECT_EQ(want + "\n", undo.err);
    EXPECT_EQ("", undo.out);
    EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
  }
}

#ifndef _WIN32  // killing a run part way needs POSIX, and its state /proc

// The converter's output pipe is small (PIPE_BYTES), so that a run whose
// output is not read soon stops in a write of its console.
constexpr int KILL_TUNES = 600;

// The state letter of a process as /proc shows it, or '?'.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t uParen = stat.rfind(')');
  return uParen != std::string::npos && uParen + 2 < stat.size() ? stat[uParen + 2] : '?';
}

long long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// True once the process sleeps and its map stops growing, several looks in a
// row; false when that does not come within half a minute.
bool WaitUntilStopped(pid_t pid, const std::string& map) {
  int iStill = 0;
  long long llSize = -1;
  for (int iLook = 0; iLook < 3000 && iStill < 5; ++iLook) {
    usleep(10000);
    long long llNow = SizeOf(map);
    iStill = (ProcessState(pid) == 'S' && llNow == llSize) ? iStill + 1 : 0;
    llSize = llNow;
  }
  return iStill >= 5;
}

// A real run with a map whose output is read up to uRead bytes and no
// further: it stops once the pipe and its own buffer are full, in the write
// of a progress line, which comes after the move and its map line. Killed
// there. True when it was killed stopped so.
bool KillWhenStopped(const std::string& cwd, const std::string& map, std::size_t uRead) {
  int aiIn[2], aiOut[2];
  if (pipe(aiIn) != 0 || pipe(aiOut) != 0) return false;
#ifdef F_SETPIPE_SZ
  fcntl(aiOut[1], F_SETPIPE_SZ, PIPE_BYTES);
#endif
  pid_t pid = fork();
  if (pid == 0) {
    ConnectConverterChild(aiIn, aiOut, cwd);
    execl(YRMA_2_BINARY, YRMA_2_BINARY, "--map", map.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(aiIn[0]);
  close(aiOut[1]);
  ssize_t iIgnored = write(aiIn[1], "y\n", 2);
  (void)iIgnored;
  close(aiIn[1]);
  char acBuf[256];
  for (std::size_t uDone = 0; uDone < uRead;) {
    ssize_t iGot = read(aiOut[0], acBuf, std::min(sizeof acBuf, uRead - uDone));
    if (iGot <= 0) break;
    uDone += static_cast<std::size_t>(iGot);
  }
  bool bStopped = WaitUntilStopped(pid, map);
  kill(pid, SIGKILL);
  close(aiOut[0]);
  int iStatus = 0;
  waitpid(pid, &iStatus, 0);
  return bStopped && WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGKILL;
}

TEST(OptionsUndo, UndoesWhatAnInterruptedRunDid) {
  if (ProcessState(getpid()) == '?') GTEST_SKIP() << "no /proc to tell when the converter waits";
  if (!SmallPipes()) GTEST_SKIP() << "the kill points need a pipe of " << PIPE_BYTES << " bytes";
  SampleCollection sample = PlanSampleCollection(KILL_TUNES, 34);
  for (std::size_t uRead : {0u, 5000u, 10000u}) {
    SCOPED_TRACE("killed after " + std::to_string(uRead) + " bytes of output were read");
    Collection disk(sample);
    std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
    ASSERT_TRUE(KillWhenStopped(disk.root(), disk.Map(), uRead));
    std::vector<MapLine> vLines = MapLines(disk.Map());
    std::size_t uTunes = 0;
    for (const MapLine& line : vLines) uTunes += EndsWith(line.new_path, ".sid");
    ASSERT_GT(uTunes, 0u) << "killed before the tunes";
    ASSERT_LT(uTunes, static_cast<std::size_t>(KILL_TUNES) - 50) << "killed after the tunes";

    ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
    EXPECT_EQ(EXIT_DONE, undo.status) << undo.out;
    std::string done = UndoneLine(vLines.size(), vLines.size(), "was not changed by that run");
    EXPECT_TRUE(EndsWith(undo.out, done)) << undo.out;
    EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), ""));
  }
}
#endif

#ifndef _WIN32  // Windows names hold no tab, line end or backslash
// Names holding what a line of the map cannot carry as it is.
TEST(OptionsMap, EscapesTabsLineEndsAndBackslashesAndUndoRestoresThem) {
  SampleCollection sample = PlanSampleCollection(30, 35);
  const std::string odd = "Odd\tDir\\Back\nNew\rLine";
  AddDir(sample, odd);
  AddTune(sample, sample.vDirs.back(), "TAB\tONE.DAT", "Zorbel Tab");
  AddTune(sample, sample.vDirs.back(), "BACK\\SL\nASH.DAT", "Zorbel Back");
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "y\n");
  ASSERT_TRUE(Exists(disk.Path(odd + "/Zorbel_Tab.sid"))) << run.out;

  std::vector<std::string> vMap = FileLines(disk.Map());
  const std::string dir = "Odd\\tDir\\\\Back\\nNew\\rLine/";
  for (const std::string& line :
       {dir + "TAB\\tONE.DAT\t" + dir + "Zorbel_Tab.sid", dir + "BACK\\\\SL\\nASH.DAT\t" + dir + "Zorbel_Back.sid"}) {
    EXPECT_EQ(1, std::count(vMap.begin(), vMap.end(), line)) << line;
  }
  ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
  EXPECT_EQ(EXIT_DONE, undo.status);
  EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), DocumentOf(sample)));
}

#endif

// ---- The command line ------------------------------------------------------------------

struct BadLine {
  std::vector<std::string> vArgs;
  std::string message;
};

TEST(OptionsCommandLine, BadLineGetsItsMessageAndTheUsageAndTouchesNothing) {
  const BadLine BAD_LINES[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"-"}, "unknown option -"},
      {{"--dry-run=yes"}, "unknown option --dry-run=yes"},
      {{"--map", "m.map", "--bogus"}, "unknown option --bogus"},
      {{"extra"}, "unexpected argument extra"},
      {{"-n", "m.map"}, "unexpected argument m.map"},
      {{"--map", "m.map", "extra"}, "unexpected argument extra"},
      {{"--map"}, "--map needs the name of a file"},
      {{"--map="}, "--map needs the name of a file"},
      {{"--dry-run", "--map"}, "--map needs the name of a file"},
      {{"--undo"}, "--undo needs the name of a file"},
      {{"--undo="}, "--undo needs the name of a file"},
      {{"--undo", "u.map", "--dry-run"}, "--undo goes with no other option"},
      {{"-n", "--undo=u.map"}, "--undo goes with no other option"},
      {{"--map", "m.map", "--undo", "u.map"}, "--undo goes with no other option"},
      {{"--relink"}, "--relink needs the name of a map"},
      {{"--relink="}, "--relink needs the name of a map"},
      {{"--relink", "u.map"}, "--relink needs the lists to rewrite after the map"},
      {{"../all.m3u", "--relink", "u.map"}, "unexpected argument ../all.m3u"},
      {{"--relink", "u.map", "../all.m3u", "--map", "m.map"}, "--relink goes with no other option but --dry-run"},
      {{"--undo", "u.map", "--relink=u.map", "../all.m3u"}, "--relink goes with no other option but --dry-run"},
      {{"--jobs", "2", "--relink", "u.map", "../all.m3u"}, "--relink goes with no other option but --dry-run"},
  };
  Collection disk(PlanSampleCollection(20, 36));
  WriteFile(disk.Path("u.map"), TextBytes(MAP_OF_RUN + "\n"));
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  for (const BadLine& bad : BAD_LINES) {
    std::string line;
    for (const std::string& arg : bad.vArgs) line += " " + arg;
    SCOPED_TRACE("yrma_2" + line);
    ArgumentRun run = RunConverterWithArguments(disk.root(), bad.vArgs, YES_TO_EVERY_PROMPT);
    EXPECT_EQ(EXIT_BAD_USAGE, run.status);
    EXPECT_EQ("yrma_2: " + bad.message + "\n" + Usage(), run.err);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
  }
  EXPECT_FALSE(Exists(disk.Path("m.map")));
}

TEST(OptionsCommandLine, HelpAndVersionPrintOnStandardOutput) {
  const BadLine ASKED[] = {
      {{"--help"}, Usage()},
      {{"-h"}, Usage()},
      {{"--map", "m.map", "--help"}, Usage()},
      {{"--version"}, Version()},
      {{"-n", "--version"}, Version()},
  };
  EXPECT_TRUE(StartsWith(Usage(), "Usage: yrma_2 [--dry-run] [--map FILE]\n"));
  EXPECT_TRUE(StartsWith(Version(), "yrma_2 2."));
  Collection disk(PlanSampleCollection(20, 37));
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  for (const BadLine& asked : ASKED) {
    SCOPED_TRACE(asked.vArgs[0]);
    ArgumentRun run = RunConverterWithArguments(disk.root(), asked.vArgs, YES_TO_EVERY_PROMPT);
    EXPECT_EQ(EXIT_DONE, run.status);
    EXPECT_EQ(asked.message, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
  }
  EXPECT_FALSE(Exists(disk.Path("m.map")));
}

// A map that cannot be written, and the system's reason for it (on POSIX).
struct Unwritable {
  std::vector<std::string> vArgs;
  std::string map;
  std::string reason;
};

// The map cannot be made: the run ends before it converts anything, and says why.
void ExpectEndedFirst(const Collection& disk, const Unwritable& unwritable) {
  SCOPED_TRACE(unwritable.map + (unwritable.vArgs[0] == "--dry-run" ? ", dry run" : ""));
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  ArgumentRun run = RunConverterWithArguments(disk.root(), unwritable.vArgs, YES_TO_EVERY_PROMPT);
  EXPECT_EQ(EXIT_SOMETHING_FAILED, run.status);
  std::string said = run.err.substr(0, run.err.find('\n'));
  EXPECT_EQ(WithReason("yrma_2: the map " + unwritable.map + " cannot be written", unwritable.reason, said), said);
  EXPECT_EQ(said + "\n", run.err);
  EXPECT_EQ(std::string::npos, run.out.find(TIME_LINE)) << run.out;
  EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
}

TEST(OptionsCommandLine, MapThatCannotBeWrittenEndsTheRunFirst) {
  Collection disk(PlanSampleCollection(20, 38));
  const std::string noDir = disk.Map("missing/run.map");
  const std::string dir = disk.Map("");
  const Unwritable UNWRITABLE[] = {
      {{"--map", noDir}, noDir, "No such file or directory"},
      {{"--map", dir}, dir, "Is a directory"},
      {{"--dry-run", "--map", noDir}, noDir, "No such file or directory"},
  };
  for (const Unwritable& unwritable : UNWRITABLE) ExpectEndedFirst(disk, unwritable);
}

#ifdef __linux__  // a file system of its own, mounted from an image as root
TEST(OptionsCommandLine, MapOnAReadOnlyFileSystemEndsTheRunFirst) {
  MountedImage image(IMAGE_EXT4, 8);
  if (!image.why().empty()) GTEST_SKIP() << image.why();
  const std::string kept = image.dir() + "/kept.map";  // a map of an earlier run, opened first
  const std::string made = image.dir() + "/new.map";   // made only once the dialogue is over
  WriteFile(kept, MAP_OF_RUN + "\n");
  if (!image.RemountReadOnly()) GTEST_SKIP() << image.why();
  Collection disk(PlanSampleCollection(20, 40));
  const Unwritable UNWRITABLE[] = {
      {{"--map", kept}, kept, "Read-only file system"},
      {{"--map", made}, made, "Read-only file system"},
      {{"--dry-run", "--map", made}, made, "Read-only file system"},
  };
  for (const Unwritable& unwritable : UNWRITABLE) ExpectEndedFirst(disk, unwritable);
  EXPECT_EQ(MAP_OF_RUN + "\n", ReadFile(kept));
}
#endif

// A collection of one tune, or of two whose titles give one name: one problem.
SampleCollection OneOrTwoTunes(bool bProblem) {
  SampleCollection sample;
  sample.vDirs = {{"tervask", "Orvy_Tervask"}, {"documnts", "DOCUMENTS"}};
  AddFile(sample, sample.vDirs[1], "qx_sids.txt", "1\n2\n3\n4\n" + std::string(35, ' ') + "release 1.6\n");
  AddTune(sample, sample.vDirs[0], "ONE.DAT", "Zorbel One");
  if (bProblem) AddTune(sample, sample.vDirs[0], "TWO.DAT", "Zorbel One");
  return sample;
}

struct ExitCase {
  std::vector<std::string> vArgs;
  const char* szInput;
  bool bProblem;  // the run meets one
  int iExit;
};

// Without options the converter ends with 0 whatever happened, as it always
// has; with any option the exit status says whether something failed.
TEST(OptionsCommandLine, ExitStatusOfARunWithAnyOptionTellsWhetherSomethingFailed) {
  const std::string map = "../run.map";
  const ExitCase CASES[] = {
      {{}, "y\n", true, EXIT_DONE},
      {{}, "y\n", false, EXIT_DONE},
      {{"--jobs", "8"}, "y\n", true, EXIT_SOMETHING_FAILED},
      {{"--jobs=1"}, "y\n", true, EXIT_SOMETHING_FAILED},
      {{"--map", map}, "y\n", true, EXIT_SOMETHING_FAILED},
      {{"--dry-run"}, "", true, EXIT_SOMETHING_FAILED},
      {{"--jobs", "8"}, "y\n", false, EXIT_DONE},
      {{"--map", map, "--jobs", "2"}, "y\n", false, EXIT_DONE},
      {{"--jobs", "8"}, "n\n", true, EXIT_DONE},  // ended by the user: nothing failed
  };
  for (const ExitCase& c : CASES) {
    std::string line;
    for (const std::string& arg : c.vArgs) line += " " + arg;
    SCOPED_TRACE("yrma_2" + line + (c.bProblem ? ", one problem" : ", none") + ", answered " + c.szInput);
    Collection disk(OneOrTwoTunes(c.bProblem));
    ArgumentRun run = RunConverterWithArguments(disk.root(), c.vArgs, c.szInput);
    EXPECT_EQ(c.iExit, run.status) << run.out << run.err;
    if (run.out.find(TIME_LINE) != std::string::npos) {
      EXPECT_EQ(c.bProblem, run.out.find("\n1 errors detected.") != std::string::npos) << run.out;
    }
  }
}

TEST(OptionsCommandLine, RunEndedAtTheFirstPromptWritesNoMap) {
  Collection disk(PlanSampleCollection(20, 39));
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "n\n");
  EXPECT_EQ(EXIT_DONE, run.status);
  EXPECT_NE(std::string::npos, run.out.find(FIRST_PROMPT_END)) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find(TIME_LINE));
  EXPECT_FALSE(Exists(disk.Map()));
  EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
}

// ---- Installing ------------------------------------------------------------------------

#ifndef _WIN32  // the install is tried where the build runs: on the build machine
TEST(OptionsInstall, PutsTheProgramAndTheManualPageInPlace) {
  if (access(BUILD_DIRECTORY, W_OK) != 0) {
    GTEST_SKIP() << "cmake --install writes its manifest into the build directory, which this user cannot write";
  }
  TempTree tree;
  const std::string prefix = tree.root() + "/prefix";
  std::string command = std::string("'") + CMAKE_COMMAND_PATH + "' --install '" + BUILD_DIRECTORY + "' --prefix '" +
                        prefix + "' >install.out 2>&1";
  ASSERT_EQ(0, std::system(command.c_str())) << ReadFile("install.out");

  const std::string program = prefix + "/bin/yrma_2";
  ASSERT_TRUE(Exists(program)) << ReadFile("install.out");
  EXPECT_NE(0, ModeOf(program) & 0111);
  FILE* pPipe = popen(("'" + program + "' --version").c_str(), "r");
  ASSERT_TRUE(pPipe);
  std::string out;
  char acBuf[256];
  for (std::size_t uRead; (uRead = std::fread(acBuf, 1, sizeof acBuf, pPipe)) > 0;) out.append(acBuf, uRead);
  EXPECT_EQ(0, pclose(pPipe));
  EXPECT_EQ(Version(), out);

  const std::string manual = prefix + "/share/man/man1/yrma_2.1";
  ASSERT_TRUE(Exists(manual)) << ReadFile("install.out");
  EXPECT_EQ(ReadFile(MANUAL_SOURCE), ReadFile(manual));
}
#endif

}  // namespace
