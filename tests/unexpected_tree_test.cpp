// Runs over trees that are not the plain shape of the collection: directories
// whose names differ only in letter case at every level of the rename table,
// and a tree that another program changes while the run works. Whatever the
// shape, a run ends in good time, loses no tune, changes nothing outside the
// collection, and every tune it leaves unconverted is counted in its log.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/collections.h"
#include "support/converter_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"

namespace {

const char* const YES_TO_EVERY_PROMPT = "y\ny\ny\ny\n";
const std::string ERROR_LOG = "yrma_2.err";
// Far more than any of these runs takes, under the sanitizers or Wine too.
constexpr int TIME_LIMIT_SECONDS = 120;

const std::vector<std::vector<std::string>> JOBS = {{"--jobs", "1"}, {}};

std::string JobsShown(const std::vector<std::string>& vJobs) { return vJobs.empty() ? "default jobs" : "--jobs 1"; }

// What is left of a collection besides the tunes: the sentinel directory and
// the release document.
void PutFrame(const std::string& root) {
  Put(root + "/documnts/qx_sids.txt", "QX SIDS\n\n\n\n                                   release 1.6\nend\n");
  MakeDir(root + "/TERVASK");
}

// The tune's bytes: unique, so that each tune can be found wherever it ends.
std::string TuneBytes(int iNumber) { return PsidBytes("Tune " + std::to_string(iNumber)); }

// Makes tunes and remembers their bytes.
class Tunes {
 public:
  explicit Tunes(const std::string& root) : root_(root) {}
  void Add(const std::string& relative) {
    std::string bytes = TuneBytes(++iMade_);
    Put(root_ + "/" + relative, bytes);
    setBytes_.insert(bytes);
  }
  const std::set<std::string>& Bytes() const { return setBytes_; }
  void Forget(const std::string& bytes) { setBytes_.erase(bytes); }
  void Remember(const std::string& bytes) { setBytes_.insert(bytes); }

 private:
  std::string root_;
  int iMade_ = 0;
  std::set<std::string> setBytes_;
};

// The paths that a log line is about: its detail up to a cause in brackets.
std::vector<std::string> LoggedPaths(const std::vector<std::string>& vLog) {
  std::vector<std::string> vPaths;
  for (const std::string& line : vLog) {
    std::size_t uColon = line.find(" : ");
    if (uColon == std::string::npos) continue;
    std::string path = line.substr(uColon + 3);
    std::size_t uCause = path.find(" (");
    if (uCause != std::string::npos) path.erase(uCause);
    if (StartsWith(path, "./") || StartsWith(path, ".\\")) path.erase(0, 2);
    for (char& c : path) c = c == '\\' ? '/' : c;
    vPaths.push_back(Upper(path));
  }
  return vPaths;
}

// True when a logged path is the tune's own or one of its directories'.
bool IsCounted(const std::string& tunePath, const std::vector<std::string>& vLoggedPaths) {
  std::string path = Upper(tunePath);
  for (const std::string& logged : vLoggedPaths) {
    if (path == logged || StartsWith(path, logged + "/")) return true;
  }
  return false;
}

// Paths under which a tune may have been counted, besides its own: where
// another program moved a directory from, in the order it did.
using Aliases = std::vector<std::pair<std::string, std::string>>;  // (where it was, where it went)

std::vector<std::string> PathsOf(const std::string& path, const Aliases& aliases) {
  std::vector<std::string> vPaths = {path};
  for (auto alias = aliases.rbegin(); alias != aliases.rend(); ++alias) {
    for (std::size_t i = 0, uCount = vPaths.size(); i < uCount; ++i) {
      if (StartsWith(vPaths[i], alias->second + "/"))
        vPaths.push_back(alias->first + vPaths[i].substr(alias->second.size()));
    }
  }
  return vPaths;
}

// The promise of every run, whatever the tree: every tune there is still
// there, converted or counted; the summary counts the log's lines.
void ExpectEveryTuneConvertedOrCounted(const std::string& root, const ArgumentRun& run,
                                       const std::set<std::string>& setTunes, const Aliases& aliases = {}) {
  ASSERT_FALSE(run.bTimedOut) << "the run did not end within " << TIME_LIMIT_SECONDS << " s:\n" << run.out;
  std::vector<std::string> vLog = FileLines(root + "/" + ERROR_LOG);
  if (vLog.empty()) {
    EXPECT_NE(std::string::npos, run.out.find("Conversion was successful!")) << run.out << run.err;
  } else {
    EXPECT_NE(std::string::npos, run.out.find("\n" + std::to_string(vLog.size()) + " errors detected."))
        << run.out << run.err;
  }
  std::vector<std::string> vLogged = LoggedPaths(vLog);
  std::map<std::string, std::string> mapWhere;  // a tune's bytes, and where they are now
  for (const auto& file : Snapshot(root)) mapWhere.emplace(file.second, file.first);
  for (const std::string& bytes : setTunes) {
    auto found = mapWhere.find(bytes);
    if (found == mapWhere.end()) {
      ADD_FAILURE() << "a tune is lost: " << bytes.substr(22, 32);
      continue;
    }
    const std::string& path = found->second;
    if (EndsWith(path, ".sid")) continue;
    bool bCounted = false;
    for (const std::string& each : PathsOf(path, aliases)) bCounted = bCounted || IsCounted(each, vLogged);
    EXPECT_TRUE(bCounted) << path << " was left unconverted and not counted; the log:\n"
                          << AsLines(Exists(root + "/" + ERROR_LOG) ? ReadFile(root + "/" + ERROR_LOG) : "");
  }
}

// ---- Names that differ only in letter case -------------------------------------

#ifndef _WIN32  // names differing only in case cannot be side by side on Windows

// Twins at the top (games, GAMES and various, Various), inside VARIOUS
// (KREIRE_YEPLEZ beside the table's Kreire_Yeplez, the parent of a renamed
// child) and a level below (pikrayau, PIKRAYAU), each holding tunes.
void PutCaseTwins(const std::string& root, Tunes& tunes) {
  PutFrame(root);
  for (const char* szGames : {"games", "GAMES"}) {
    for (const char* szPart : {"a-f", "A-F", "s-z"}) tunes.Add(std::string(szGames) + "/" + szPart + "/T.DAT");
    tunes.Add(std::string(szGames) + "/LOOSE.DAT");
  }
  for (const char* szVarious : {"various", "Various"}) {
    std::string various = szVarious;
    std::filesystem::create_directories(root + "/" + various + "/Kreire_Yeplez");
    for (int i = 1; i <= 64; ++i) tunes.Add(various + "/KREIRE_YEPLEZ/deina/s" + std::to_string(i) + "/t.dat");
    for (const char* szChild : {"pikrayau", "PIKRAYAU", "quolusk"}) {
      tunes.Add(various + "/KREIRE_YEPLEZ/" + szChild + "/t.dat");
      tunes.Add(various + "/Kreire_Yeplez/" + szChild + "/t.dat");
    }
    tunes.Add(various + "/yeplez/t.dat");
  }
}

TEST(UnexpectedTree, CaseTwinsAtEveryLevelOfTheTableLeaveEveryTuneConvertedOrCounted) {
  for (const std::vector<std::string>& vJobs : JOBS) {
    SCOPED_TRACE(JobsShown(vJobs));
    for (bool bWithMap : {false, true}) {
      SCOPED_TRACE(bWithMap ? "with a map" : "without a map");
      TempTree temp;
      const std::string root = temp.root() + "/chiptree";
      Tunes tunes(root);
      PutCaseTwins(root, tunes);
      std::vector<std::string> vArgs = vJobs;
      if (bWithMap) vArgs.insert(vArgs.end(), {"--map", temp.root() + "/run.map"});
      ArgumentRun run = RunConverterWithArguments(root, vArgs, YES_TO_EVERY_PROMPT, TIME_LIMIT_SECONDS);
      ExpectEveryTuneConvertedOrCounted(root, run, tunes.Bytes());
      // A directory is renamed where it was found, never into its twin.
      int iRenamed = 0;
      for (const std::string& dir : Directories(root)) {
        if (NameOf(dir) != "Deina_Pouchelk") continue;
        ++iRenamed;
        EXPECT_EQ("KREIRE_YEPLEZ", NameOf(ParentOf(dir))) << dir;
      }
      EXPECT_EQ(1, iRenamed) << run.out;
    }
  }
}

#endif

// ---- A tree that another program changes while the run works ---------------------

// The collection: directories of tunes, and a directory outside it with a
// tune, which a link will point to.
constexpr int DIRECTORIES = 40;
constexpr int TUNES_PER_DIRECTORY = 25;

std::string DirName(int i) { return "D" + std::to_string(i); }

void PutChangingTree(const std::string& root, const std::string& outside, Tunes& tunes) {
  PutFrame(root);
  for (int i = 0; i < DIRECTORIES; ++i) {
    for (int j = 0; j < TUNES_PER_DIRECTORY; ++j) {
      tunes.Add(DirName(i) + "/SUB" + std::to_string(j % 3) + "/T" + std::to_string(j) + ".DAT");
    }
  }
  Put(outside + "/SUB/TUNE.DAT", TuneBytes(100000));
}

// What the other program does, from the far end of the collection, at once:
// renames directories, deletes a tune and a whole directory, makes new
// directories with tunes, and turns a directory into a link to outside.
// What it moved and deleted is noted.
struct Changer {
  std::string root;
  std::string outside;
  int iDelayMs;
  Aliases aliases;
  std::vector<std::string> vDeletedBytes;
  std::vector<std::string> vMadeBytes;

  void Change() {
    namespace fs = std::filesystem;
    std::this_thread::sleep_for(std::chrono::milliseconds(iDelayMs));
    std::error_code ignored;
    for (int i : {DIRECTORIES - 1, DIRECTORIES / 2}) {
      std::string from = DirName(i), to = DirName(i) + "_moved";
      fs::rename(root + "/" + from, root + "/" + to, ignored);
      if (!ignored) aliases.push_back({from, to});
      fs::rename(root + "/" + to + "/SUB1", root + "/" + to + "/SUB1_moved", ignored);
      if (!ignored) aliases.push_back({to + "/SUB1", to + "/SUB1_moved"});
    }
    Delete(DirName(DIRECTORIES - 2) + "/SUB0/T0.DAT");
    for (const auto& file : Snapshot(root + "/" + DirName(DIRECTORIES - 3))) vDeletedBytes.push_back(file.second);
    fs::remove_all(root + "/" + DirName(DIRECTORIES - 3), ignored);
    for (int i = 0; i < 5; ++i) {
      std::string bytes = TuneBytes(200000 + i);
      Put(root + "/NEW" + std::to_string(i) + "/N.DAT", bytes);
      Put(root + "/" + DirName(DIRECTORIES - 4) + "/NEW/N" + std::to_string(i) + ".DAT", bytes + "x");
      vMadeBytes.push_back(bytes);
      vMadeBytes.push_back(bytes + "x");
    }
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
    std::string linked = DirName(DIRECTORIES - 5);
    fs::rename(root + "/" + linked, root + "/" + linked + "_gone", ignored);
    if (!ignored) {
      aliases.push_back({linked, linked + "_gone"});
      symlink(outside.c_str(), (root + "/" + linked).c_str());
    }
#endif
  }

  void Delete(const std::string& relative) {
    std::string path = root + "/" + relative;
    if (!Exists(path)) return;
    vDeletedBytes.push_back(ReadFile(path));
    std::filesystem::remove(path);
  }
};

TEST(UnexpectedTree, TreeChangedDuringTheRunLosesNothingAndCountsWhatItLeft) {
  for (const std::vector<std::string>& vJobs : JOBS) {
    SCOPED_TRACE(JobsShown(vJobs));
    for (int iDelayMs : {0, 2, 10, 40}) {
      SCOPED_TRACE("changes after " + std::to_string(iDelayMs) + " ms");
      TempTree temp;
      const std::string root = temp.root() + "/chiptree", outside = temp.root() + "/outside";
      Tunes tunes(root);
      PutChangingTree(root, outside, tunes);
      std::map<std::string, EntryState> mapOutside = TreeState(outside);

      Changer changer{root, outside, iDelayMs, {}, {}, {}};
      std::thread other([&changer] { changer.Change(); });
      ArgumentRun run = RunConverterWithArguments(root, vJobs, YES_TO_EVERY_PROMPT, TIME_LIMIT_SECONDS);
      other.join();

      for (const std::string& bytes : changer.vDeletedBytes) tunes.Forget(bytes);
      ExpectEveryTuneConvertedOrCounted(root, run, tunes.Bytes(), changer.aliases);
      // What the other program made is no part of what the run was started on; it is kept all the same.
      std::map<std::string, std::string> mapNow = Snapshot(root);
      for (const std::string& bytes : changer.vMadeBytes) {
        bool bKept = false;
        for (const auto& file : mapNow) bKept = bKept || file.second == bytes;
        EXPECT_TRUE(bKept) << "a tune made meanwhile is lost";
      }
      EXPECT_EQ("", StateDiff(mapOutside, TreeState(outside), ContentOnly()));
    }
  }
}

}  // namespace
