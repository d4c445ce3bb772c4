// Whole runs of the real converter over a generated release 1.6 collection:
// a clean run, a second run over its result, a directory of many tunes, one
// that cannot be read, a run on exFAT, runs killed part way, a disk that
// fills up, and bad input.
//
// What every file must become is worked out from the collection itself: the
// new name with the converter's own title conversion (tested on its own) or
// the capitalised old name, the directories from the rename table, the paths
// of the error log as the walk builds them. Where tunes of one directory get
// the same name, the order of the directory's listing decides which one gets
// it; the tests then take the winner from the disk and check that it is one
// of them, whole, and that every other one stayed under its old name and is
// in the error log.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "renaming/title_to_name.h"
#include "services/path_utils.h"
#include "support/collections.h"
#include "support/converter_process.h"
#include "support/mounted_image.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"
#include "tools/sample_collection.h"

namespace {

// Sanitizer builds run the tests and the converter several times slower:
// fewer kills there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

constexpr int CLEAN_TUNES = SAMPLE_DEFAULT_TUNES;
constexpr int KILL_TUNES = 1500;
constexpr int KILL_RUNS = SANITIZED ? 20 : 32;
constexpr int DISK_TUNES = 600;

// A first run answers yes once; a later one also goes on at the sentinel and
// release document warnings, which a converted collection fails.
const char* const FIRST_RUN = "y\n";
const char* const LATER_RUN = "y\ny\ny\n";

const std::string RELEASE_2_0_LINE = std::string(35, ' ') + "release 2.0";
const std::string DOCUMENT_BEFORE = "documnts/qx_sids.txt";  // as the generator spells it
const std::string DOCUMENT_AFTER = "DOCUMENTS/qx_sids.txt";
const std::string ERROR_LOG = "yrma_2.err";

// ---- Texts and paths -------------------------------------------------------------

#ifndef _WIN32  // only for the bad input, which Windows cannot hold
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
#endif

std::string Capitalised(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    if (i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Where the walk looks for a SID data file's extension: the first ".d", else
// the first ".D".
std::size_t DataDot(const std::string& path) {
  std::size_t uDot = path.find(".d");
  return uDot != std::string::npos ? uDot : path.find(".D");
}

// The walk's path after the SID renaming looked at it: small letters from the
// data dot on. The error log shows this form.
std::string Lowered(std::string path) {
  std::size_t uDot = DataDot(path);
  if (uDot == std::string::npos) return path;
  for (std::size_t i = uDot + 1; i < path.size(); ++i) {
    char& c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

// ---- What the converter must make of each file --------------------------------------

struct Fate {
  const SampleFile* pFile = nullptr;
  std::string old_path;   // its place once the directories have their final names
  std::string log;        // its path as the error log shows it
  bool bSid = false;      // a SID data file that the walk reaches
  std::string new_path;   // a tune's new place
  std::string shown;      // a tune's new path as the console shows it
  bool bFits = false;     // the new path and the fallback name fit the buffers
  std::string not_moved;  // when it does not fit: the standard error's line that says why
};

bool IsDocument(const SampleFile& file) { return file.strFinalDir == "DOCUMENTS" && file.strName == "qx_sids.txt"; }

// The title as the header holds it: the field from its offset on, up to its
// first NUL, as much of it as the file has.
std::string TitleOf(const std::string& bytes) {
  std::string field = bytes.size() > TITLE_OFFSET ? bytes.substr(TITLE_OFFSET, TITLE_LEN) : "";
  return field.substr(0, field.find('\0'));
}

Fate FateOf(const SampleFile& file) {
  Fate fate;
  fate.pFile = &file;
  fate.old_path = Join(file.strFinalDir, file.strName);
  std::string walk = "./" + fate.old_path;
  fate.log = Lowered(walk);
  std::size_t uDot = DataDot(walk);
  fate.bSid = walk.size() < static_cast<std::size_t>(BUFF_LEN) && uDot != std::string::npos &&
              fate.log.find("dat", uDot) != std::string::npos && file.strBytes.compare(0, 4, "PSID") == 0;
  if (!fate.bSid) return fate;
  std::string title = TitleOf(file.strBytes);
  char acTitle[TITLE_LEN + 1] = {};
  std::memcpy(acTitle, title.data(), title.size());
  char acBase[BASE_NAME_BUFF];
  std::size_t uSlash = fate.log.rfind('/');
  std::string stem = fate.log.substr(uSlash + 1);
  stem = stem.substr(0, stem.find('.'));
  bool bTitled = Convert_Title_To_Base_Name(acTitle, acBase) && !IsReservedDeviceName(acBase);
  std::string base = bTitled ? std::string(acBase) : Capitalised(stem);
  fate.shown = fate.log.substr(0, uSlash + 1) + base + ".sid";
  fate.new_path = Join(file.strFinalDir, base + ".sid");
  bool bBaseFits = bTitled || stem.size() + 4 < static_cast<std::size_t>(BASE_NAME_BUFF);
  bool bPathFits = fate.shown.size() < static_cast<std::size_t>(BUFF_LEN);
  fate.bFits = bBaseFits && !IsReservedDeviceName(base.c_str()) && bPathFits;
  if (!bBaseFits) {
    fate.not_moved = "Could not move " + P(fate.log) + ": its old name is too long to make a new one from";
  } else if (!bPathFits) {
    fate.not_moved = "Could not move " + P(fate.log) + ": its new path would not fit in a path buffer";
  } else if (!fate.bFits) {
    fate.not_moved =
        "Could not move " + P(fate.log) + " to " + P(fate.shown) + ": Windows keeps that name for a device";
  }
  return fate;
}

std::vector<Fate> FatesOf(const SampleCollection& sample) {
  std::vector<Fate> vFates;
  for (const SampleFile& file : sample.vFiles) vFates.push_back(FateOf(file));
  return vFates;
}

// The tunes of one directory that get one name, in letter case or not.
std::map<std::string, std::vector<const Fate*>> GroupsOf(const std::vector<Fate>& vFates) {
  std::map<std::string, std::vector<const Fate*>> mapGroups;
  for (const Fate& fate : vFates) {
    if (fate.bSid) mapGroups[Upper(fate.new_path)].push_back(&fate);
  }
  return mapGroups;
}

// "Path too long" lines: an entry whose path does not fit, in a directory whose path does.
void AddPathTooLong(const std::string& parent, const std::string& name, std::vector<std::string>& vLog) {
  std::string parentWalk = parent.empty() ? "." : "./" + parent;
  if (parentWalk.size() < static_cast<std::size_t>(BUFF_LEN) &&
      parentWalk.size() + 1 + name.size() >= static_cast<std::size_t>(BUFF_LEN)) {
    vLog.push_back("Path too long : " + LogPath(parentWalk));
  }
}

// The lines of a text of the console: a name that holds a line end is shown
// as it is, and breaks its line there.
void AddLines(const std::string& text, std::vector<std::string>& vLines) {
  for (const std::string& line : Lines(text)) vLines.push_back(line);
}

// Everything a finished run must have left: the tree, the error log and the
// console's progress lines.
struct Expected {
  std::map<std::string, std::string> mapTree;
  std::set<std::string> setDirs;
  std::vector<std::string> vLog;    // sorted
  std::vector<std::string> vShown;  // sorted
  std::vector<std::string> vErr;    // the standard error's lines, sorted
};

// A tune's own file under the group's name, and its old file gone.
const Fate* WinnerOf(const std::vector<const Fate*>& vGroup, const std::vector<std::string>& vFound,
                     const std::map<std::string, std::string>& mapActual) {
  if (vFound.size() != 1) return nullptr;
  for (const Fate* pFate : vGroup) {
    if (pFate->bFits && vFound[0] == pFate->new_path && mapActual.at(vFound[0]) == pFate->pFile->strBytes &&
        mapActual.count(pFate->old_path) == 0) {
      return pFate;
    }
  }
  return nullptr;
}

// What a run that ended normally must have left, given the tree it left
// (which tells the winners of shared names).
Expected ExpectAfterRun(const SampleCollection& sample, const std::map<std::string, std::string>& mapActual) {
  Expected want;
  std::vector<Fate> vFates = FatesOf(sample);
  std::map<std::string, std::vector<std::string>> mapActualByUpper;
  for (const auto& entry : mapActual) mapActualByUpper[Upper(entry.first)].push_back(entry.first);

  for (const Fate& fate : vFates) {
    const SampleFile& file = *fate.pFile;
    AddPathTooLong(file.strFinalDir, file.strName, want.vLog);
    if (IsDocument(file)) {
      want.mapTree[DOCUMENT_AFTER] = RewrittenDocument(file.strBytes);
      want.vShown.push_back(P("./" + DOCUMENT_AFTER));
    } else if (!fate.bSid) {
      want.mapTree[fate.old_path] = file.strBytes;
    }
  }
  for (const SampleDir& dir : sample.vDirs) {
    want.setDirs.insert(dir.strFinal);
    AddPathTooLong(ParentOf(dir.strFinal), NameOf(dir.strFinal), want.vLog);
  }
  for (const auto& group : GroupsOf(vFates)) {
    const std::vector<const Fate*>& vGroup = group.second;
    std::vector<std::string> vFound = mapActualByUpper[group.first];
    const Fate* pWinner = WinnerOf(vGroup, vFound, mapActual);
    bool bAnyCanMove = false;
    for (const Fate* pFate : vGroup) {
      bAnyCanMove = bAnyCanMove || pFate->bFits;
      if (pFate == pWinner) continue;
      want.mapTree[pFate->old_path] = pFate->pFile->strBytes;
      want.vLog.push_back("Duplicate File? : " + LogPath(pFate->log));
      // A tune whose new name was taken says so, and so does one that has no new name.
      if (pWinner && pFate->bFits) {
        AddLines("Could not move " + P(pFate->log) + " to " + P(pFate->shown) + ": File exists", want.vErr);
      }
      if (!pFate->bFits) AddLines(pFate->not_moved, want.vErr);
    }
    if (pWinner) {
      want.mapTree[pWinner->new_path] = pWinner->pFile->strBytes;
      want.vShown.push_back(P(pWinner->shown));
    } else if (bAnyCanMove) {
      ADD_FAILURE() << "no tune of its directory got the name " << vGroup[0]->new_path << " whole (" << vFound.size()
                    << " files of that name)";
    }
  }
  want.vLog = Sorted(want.vLog);
  want.vShown = Sorted(want.vShown);
  want.vErr = Sorted(want.vErr);
  return want;
}

// ---- The tree on disk ---------------------------------------------------------------

// Reads the tree and the log after a run and checks both against what the
// rules give; they and the expectation come back for the checks a test adds.
Expected ExpectTreeAndLog(const SampleCollection& sample, const std::string& root,
                          std::map<std::string, std::string>& mapAfter, std::vector<std::string>& vLog) {
  mapAfter = TreeAndLog(root, vLog);
  Expected want = ExpectAfterRun(sample, mapAfter);
  EXPECT_EQ("", StateDiff(want.mapTree, mapAfter));
  EXPECT_EQ("", LinesDiff(want.vLog, vLog));
  return want;
}

std::multiset<std::string> Contents(const std::map<std::string, std::string>& mapTree) {
  std::multiset<std::string> setContents;
  for (const auto& entry : mapTree) setContents.insert(entry.second);
  return setContents;
}

// ---- The console --------------------------------------------------------------------

// The output ends with the elapsed time and this outcome.
void ExpectSummaryEnds(const std::string& out, const std::string& outcome) {
  const std::string time = "\nConversion time = ";
  std::size_t uPos = out.rfind(time);
  ASSERT_NE(std::string::npos, uPos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  std::string tail = out.substr(uPos + time.size());
  std::size_t uDigits = tail.find_first_not_of("0123456789");
  EXPECT_GT(uDigits, 0u) << tail;
  EXPECT_EQ(" seconds\n" + outcome, tail.substr(uDigits));
}

void ExpectSummary(const std::string& out, std::size_t uErrors) {
  ExpectSummaryEnds(out, uErrors == 0 ? "\nConversion was successful!  Enjoy YRMA 2.0!\n"
                                      : "\n" + std::to_string(uErrors) +
                                            " errors detected.  Check the yrma_2.err file for details.\n");
}

// ---- A converter to kill or to limit ------------------------------------------------

#ifndef _WIN32  // killing a process part way and limiting its file size need POSIX

// Beside the converter's small output pipe (PIPE_BYTES): the pieces the tests
// read of it, and the most that the converter's standard output holds back
// (BUFSIZ of the C library).
constexpr std::size_t KILL_READ = 256;
constexpr std::size_t STDOUT_BUFFER_MAX = 8192;

// Moments of the release document's replacement, as its temporary file in
// the main directory shows them (Linux only: they are watched with inotify).
enum TempMoment {
  TEMP_NEVER,
  TEMP_CREATED,  // the temporary file exists, maybe still empty
  TEMP_WRITTEN,  // it was written whole, flushed and closed; the document is still the old one
  TEMP_RENAMED,  // it was renamed over the document
};

struct Launch {
  std::string input;
  rlim_t uFileSizeLimit = RLIM_INFINITY;
  bool bIgnoreFileSizeSignal = true;  // a write past the limit then fails instead of ending the process
  int iKillAfterLines = 0;            // SIGKILL once this many progress lines were read; 0: never
  TempMoment eKillAt = TEMP_NEVER;    // SIGKILL at this moment of the document's replacement
  int iKillDelayUs = 0;
  bool bErrorApart = false;  // the standard error into err, not into out
};

struct Ended {
  std::string out;
  std::string err;
  int iExit = -1;   // exit status, or -1
  int iSignal = 0;  // the signal that ended it, or 0
  bool bKillSent = false;
};

const char* const TEMP_FILE = "xtempx.txt";

// Lines that begin with "./" in the output so far; scanning resumes at *puFrom.
int CountProgress(const std::string& out, std::size_t* puFrom) {
  int iCount = 0;
  std::size_t uPos;
  while ((uPos = out.find("\n./", *puFrom)) != std::string::npos) {
    ++iCount;
    *puFrom = uPos + 1;
  }
  if (out.size() > 2 && *puFrom < out.size() - 2) *puFrom = out.size() - 2;
  return iCount;
}

#ifdef __linux__
// A watch on the main directory for the moment of the temporary file; -1
// when no moment is wanted or the system gives no watch.
int WatchTemporary(const std::string& dir, TempMoment eMoment) {
  if (eMoment == TEMP_NEVER) return -1;
  int iWatch = inotify_init1(IN_CLOEXEC);
  if (iWatch < 0) return -1;
  if (inotify_add_watch(iWatch, dir.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM) < 0) {
    close(iWatch);
    return -1;
  }
  return iWatch;
}

// Reads the events waiting; true when one of them is the moment wanted.
bool MomentCame(int iWatch, TempMoment eMoment) {
  const std::uint32_t uWanted = eMoment == TEMP_CREATED   ? IN_CREATE
                                : eMoment == TEMP_WRITTEN ? IN_CLOSE_WRITE
                                                          : IN_MOVED_FROM;
  alignas(inotify_event) char acEvents[4096];
  ssize_t iRead = read(iWatch, acEvents, sizeof acEvents);
  bool bCame = false;
  for (ssize_t i = 0; i + static_cast<ssize_t>(sizeof(inotify_event)) <= iRead;) {
    const inotify_event* pEvent = reinterpret_cast<const inotify_event*>(acEvents + i);
    bCame = bCame || ((pEvent->mask & uWanted) && pEvent->len > 0 && std::strcmp(pEvent->name, TEMP_FILE) == 0);
    i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
  }
  return bCame;
}
#else
int WatchTemporary(const std::string&, TempMoment) { return -1; }
bool MomentCame(int, TempMoment) { return false; }
#endif

// The converter in its own process, reading aiIn and writing aiOut (and
// aiErr, when there is one, its standard error: a pipe, which no file size
// limit reaches).
pid_t StartLaunched(const std::string& cwd, const Launch& launch, const int aiIn[2], const int aiOut[2],
                    const int aiErr[2]) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  ConnectConverterChild(aiIn, aiOut, cwd);
  if (aiErr[1] >= 0 && (dup2(aiErr[1], 2) < 0 || close(aiErr[0]) != 0 || close(aiErr[1]) != 0)) _exit(125);
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  struct rlimit fileSize = {launch.uFileSizeLimit, launch.uFileSizeLimit};
  if (launch.uFileSizeLimit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &fileSize);
  signal(SIGXFSZ, launch.bIgnoreFileSizeSignal ? SIG_IGN : SIG_DFL);
  execl(YRMA_2_BINARY, YRMA_2_BINARY, static_cast<char*>(nullptr));
  _exit(127);
}

Ended RunLaunched(const std::string& cwd, const Launch& launch) {
  Ended ended;
  int aiIn[2], aiOut[2];
  if (pipe(aiIn) != 0 || pipe(aiOut) != 0) return ended;
#ifdef F_SETPIPE_SZ
  // A small pipe keeps the converter close behind the lines read, so that
  // the kill lands where the count says.
  if (launch.iKillAfterLines > 0) fcntl(aiOut[1], F_SETPIPE_SZ, PIPE_BYTES);
#endif
  // Watched before the start, so that no moment can pass unseen.
  int iWatch = WatchTemporary(cwd, launch.eKillAt);
  int aiErr[2] = {-1, -1};
  if (launch.bErrorApart && pipe(aiErr) != 0) return ended;
  pid_t pid = StartLaunched(cwd, launch, aiIn, aiOut, aiErr);
  close(aiIn[0]);
  close(aiOut[1]);
  if (aiErr[1] >= 0) close(aiErr[1]);
  signal(SIGPIPE, SIG_IGN);
  ssize_t iIgnored = write(aiIn[1], launch.input.data(), launch.input.size());
  (void)iIgnored;
  close(aiIn[1]);
  char acBuf[KILL_READ];
  int iLines = 0;
  std::size_t uFrom = 0;
  bool bKilled = false;
  for (;;) {
    struct pollfd afd[3] = {{aiOut[0], POLLIN, 0}, {bKilled ? -1 : iWatch, POLLIN, 0}, {aiErr[0], POLLIN, 0}};
    if (poll(afd, 3, -1) < 0) continue;
    bool bKillNow = afd[1].revents != 0 && MomentCame(iWatch, launch.eKillAt);
    bool bEnded = false;
    if (afd[2].revents != 0) {
      ssize_t iRead = read(aiErr[0], acBuf, sizeof acBuf);
      if (iRead > 0) {
        ended.err.append(acBuf, static_cast<std::size_t>(iRead));
      } else {
        close(aiErr[0]);
        aiErr[0] = -1;
      }
    }
    if (afd[0].revents != 0) {
      ssize_t iRead = read(aiOut[0], acBuf, sizeof acBuf);
      bEnded = iRead <= 0;
      if (!bEnded) ended.out.append(acBuf, static_cast<std::size_t>(iRead));
      iLines += CountProgress(ended.out, &uFrom);
      bKillNow = bKillNow || (launch.iKillAfterLines > 0 && iLines >= launch.iKillAfterLines);
    }
    // A moment seen with the end of the output still counts: the kill may come too late.
    if (bKillNow && !bKilled) {
      if (launch.iKillDelayUs > 0) usleep(static_cast<useconds_t>(launch.iKillDelayUs));
      kill(pid, SIGKILL);
      bKilled = true;
    }
    if (bEnded) break;
  }
  ended.bKillSent = bKilled;
  close(aiOut[0]);
  if (iWatch >= 0) close(iWatch);
  if (aiErr[0] >= 0) {
    for (ssize_t iRead; (iRead = read(aiErr[0], acBuf, sizeof acBuf)) > 0;) {
      ended.err.append(acBuf, static_cast<std::size_t>(iRead));
    }
    close(aiErr[0]);
  }
  int iStatus = 0;
  waitpid(pid, &iStatus, 0);
  if (WIFEXITED(iStatus)) ended.iExit = WEXITSTATUS(iStatus);
  if (WIFSIGNALED(iStatus)) ended.iSignal = WTERMSIG(iStatus);
  return ended;
}

// After a run that was ended at any moment: every file of the collection is
// whole under exactly one of its names, a tune under its old name or its new
// one, and nothing else lies in the tree but the release document, whole
// with its old text or its new one, the error log and the document's
// temporary file. Gives the count of tunes that were moved.
int ExpectEachFileWholeUnderOneName(const SampleCollection& sample, const std::map<std::string, std::string>& mapTree) {
  std::map<std::string, std::string> mapRest = mapTree;
  mapRest.erase(TEMP_FILE);
  int iMoved = 0;
  for (const Fate& fate : FatesOf(sample)) {
    const std::string& bytes = fate.pFile->strBytes;
    if (IsDocument(*fate.pFile)) {
      auto it = mapRest.find(DOCUMENT_AFTER);
      bool bWhole = it != mapRest.end() && (it->second == bytes || it->second == RewrittenDocument(bytes));
      EXPECT_TRUE(bWhole) << "the release document is not whole";
      if (it != mapRest.end()) mapRest.erase(it);
      continue;
    }
    auto itOld = mapRest.find(fate.old_path);
    auto itNew = fate.bSid ? mapRest.find(fate.new_path) : mapRest.end();
    bool bOld = itOld != mapRest.end() && itOld->second == bytes;
    bool bNew = itNew != mapRest.end() && itNew->second == bytes;
    EXPECT_TRUE(bOld || bNew) << "lost: " << fate.old_path;
    EXPECT_FALSE(bOld && bNew) << "under both names: " << fate.old_path;
    iMoved += bNew;
    if (bOld) mapRest.erase(itOld);
    if (bNew) mapRest.erase(itNew);
  }
  for (const auto& entry : mapRest) {
    if (entry.first == ERROR_LOG) continue;
    ADD_FAILURE() << "unexpected: " << entry.first << " (" << entry.second.size() << " bytes)";
  }
  return iMoved;
}
#endif

// ---- The generated collection --------------------------------------------------------

#ifndef _WIN32  // make_sample is a tool of the build machine, not built for Windows

std::string RunTool(const std::vector<std::string>& vArgs, int* piStatus) {
  std::string command = MAKE_SAMPLE_BINARY;
  for (const std::string& arg : vArgs) command += " '" + arg + "'";
  command += " 2>&1";
  std::string out;
  FILE* pPipe = popen(command.c_str(), "r");
  if (!pPipe) return out;
  char acBuf[512];
  std::size_t uRead;
  while ((uRead = fread(acBuf, 1, sizeof acBuf, pPipe)) > 0) out.append(acBuf, uRead);
  int iStatus = pclose(pPipe);
  *piStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
  return out;
}

TEST(AcceptanceSample, GeneratorGivesTheSameCollectionForTheSameSeed) {
  TempTree tree;
  int iStatus = -1;
  RunTool({"a", "--tunes", "300", "--seed", "42"}, &iStatus);
  EXPECT_EQ(0, iStatus);
  RunTool({"b", "--seed", "42", "--tunes", "300"}, &iStatus);
  EXPECT_EQ(0, iStatus);
  RunTool({"c", "--tunes", "300", "--seed", "43"}, &iStatus);
  EXPECT_EQ(0, iStatus);
  ASSERT_TRUE(WriteSampleCollection("d", PlanSampleCollection(300, 42)));
  std::map<std::string, std::string> mapA = Snapshot("a/chiptree");
  EXPECT_EQ(300u + 7u, mapA.size());
  EXPECT_TRUE(mapA == Snapshot("b/chiptree"));
  EXPECT_TRUE(mapA == Snapshot("d"));
  EXPECT_FALSE(mapA == Snapshot("c/chiptree"));
  EXPECT_EQ(Directories("a/chiptree"), Directories("d"));

  // A collection that exists already is left alone.
  std::string out = RunTool({"a", "--tunes", "5"}, &iStatus);
  EXPECT_EQ(1, iStatus) << out;
  EXPECT_TRUE(mapA == Snapshot("a/chiptree"));
  RunTool({"e", "--tunes"}, &iStatus);
  EXPECT_EQ(2, iStatus);
  EXPECT_FALSE(Exists("e/chiptree"));
}

TEST(AcceptanceSample, DefaultCollectionIsWrittenWhereTheReadmeSaysIt) {
  TempTree tree;
  MakeDir("build");
  int iStatus = -1;
  std::string out = RunTool({"build/sample"}, &iStatus);
  EXPECT_EQ(0, iStatus) << out;
  EXPECT_EQ(static_cast<std::size_t>(SAMPLE_DEFAULT_TUNES) + 7u, Snapshot("build/sample/chiptree").size());
}

TEST(AcceptanceSample, PlaylistBesideTheCollectionNamesEveryTuneByItsOldPath) {
  TempTree tree;
  int iStatus = -1;
  std::string out = RunTool({"s", "--tunes", "40", "--seed", "7", "--playlist", "all.m3u"}, &iStatus);
  ASSERT_EQ(0, iStatus) << out;
  const std::string list = ReadFile("s/all.m3u");
  EXPECT_EQ(SamplePlaylist(PlanSampleCollection(40, 7), "chiptree"), list);
  std::size_t uTunes = 0;
  for (const auto& file : Snapshot("s/chiptree")) uTunes += StartsWith(file.second, "PSID");
  std::vector<std::string> vLines = Lines(list);
  ASSERT_EQ(1 + 2 * uTunes, vLines.size());
  EXPECT_EQ("#EXTM3U", vLines[0]);
  for (std::size_t i = 1; i < vLines.size(); i += 2) {
    EXPECT_TRUE(StartsWith(vLines[i], "#EXTINF:-1,")) << vLines[i];
    EXPECT_TRUE(StartsWith(ReadFile("s/" + vLines[i + 1]), "PSID")) << vLines[i + 1];
  }

  // A file of that name is never replaced.
  Put("t/all.m3u", "mine");
  RunTool({"t", "--tunes", "5", "--playlist", "all.m3u"}, &iStatus);
  EXPECT_EQ(1, iStatus);
  EXPECT_EQ("mine", ReadFile("t/all.m3u"));
}
#endif

// The plan holds what a release 1.6 installation holds, and every kind of
// title and name that the converter treats in its own way.
TEST(AcceptanceSample, CollectionHoldsEveryKindOfDirectoryTitleAndFile) {
  SampleCollection sample = PlanSampleCollection(SAMPLE_DEFAULT_TUNES, SAMPLE_DEFAULT_SEED);

  // One directory for every rename chain of the table (the two spellings of
  // one short name make one), each ending under the chain's final name; and
  // a few named beyond ASCII that the table does not know, which keep their names.
  std::set<std::string> setUpperOld, setFinal, setBeyondAscii;
  auto isAscii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  for (const SampleDir& dir : sample.vDirs) {
    if (!isAscii(dir.strFinal)) {
      setBeyondAscii.insert(dir.strFinal);
      EXPECT_EQ(NameOf(dir.strFinal), NameOf(dir.strOld));
      continue;
    }
    setUpperOld.insert(Upper(dir.strOld));
    setFinal.insert(dir.strFinal);
    EXPECT_LE(NameOf(dir.strOld).size(), 8u) << dir.strOld;
  }
  // 82 renames in one step and 102 through a temporary name, less the
  // second spelling of one short name.
  EXPECT_EQ(183u + 4u, sample.vDirs.size());
  EXPECT_EQ(183u, setFinal.size());
  EXPECT_EQ((std::set<std::string>{"\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C", "\xE6\xA5\xBD\xE6\x9B\xB2\xE9\x9B\x86",
                                   "M\xC3\xA9lodies", "VARIOUS/K\xC5\x91ris"}),
            setBeyondAscii);
  for (const char* old_path : {"TERVASK", "DOCUMNTS", "VARIOUS", "DEMOS/UNKNOWN", "GAMES/S-Z", "ZEDUDRAR",
                               "TREIMOZ/GRILOURV", "VARIOUS/BIKESK/GEIHEX", "VARIOUS/GAUTFINI/KOHAUL"}) {
    EXPECT_EQ(1u, setUpperOld.count(old_path)) << old_path;
  }
  EXPECT_EQ(0u, setUpperOld.count("ZEDUDRARV"));
  for (const char* szFinal : {"Orvy_Tervask", "DOCUMENTS", "VARIOUS", "DEMOS/UNKNOWN", "Dausen_Zedudrarv",
                              "VARIOUS/Lilit_Gautfinilk/Kohaul_Yice", "VARIOUS/BIKESK/Gowibris"}) {
    EXPECT_EQ(1u, setFinal.count(szFinal)) << szFinal;
  }
  // DOS kept some names in capitals; others came as the table spells them.
  int iStoredCapital = 0;
  for (const SampleDir& dir : sample.vDirs) iStoredCapital += NameOf(dir.strOld) == Upper(NameOf(dir.strOld));
  EXPECT_GE(iStoredCapital, 30);
  EXPECT_LE(iStoredCapital, 183 - 30);

  // The release document, as DOS wrote it.
  const SampleFile* pDocument = nullptr;
  for (const SampleFile& file : sample.vFiles) {
    if (IsDocument(file)) pDocument = &file;
  }
  ASSERT_NE(nullptr, pDocument);
  EXPECT_EQ("DOCUMNTS", Upper(pDocument->strDir));
  std::vector<std::string> vLines = Lines(pDocument->strBytes);
  ASSERT_GE(vLines.size(), 5u);
  EXPECT_NE(std::string::npos, vLines[4].find("release 1.6"));
  for (const std::string& line : vLines) EXPECT_EQ('\r', line.back());

  // Tunes: sizes, titles and names.
  std::vector<Fate> vFates = FatesOf(sample);
  std::set<unsigned char> setForeign;
  int iTunes = 0, iArticles = 0, iTimeNotes = 0, iApostrophes = 0, iAmpersands = 0, iPluses = 0, iTooLong = 0,
      iEmpty = 0, iFallbacks = 0, iCapitalNames = 0, iSmallNames = 0;
  for (const Fate& fate : vFates) {
    if (!fate.bSid) continue;
    ++iTunes;
    const std::string& bytes = fate.pFile->strBytes;
    EXPECT_GE(bytes.size(), 1024u);
    EXPECT_LE(bytes.size(), 12288u);
    std::string title = TitleOf(bytes);
    for (unsigned char c : title) {
      if (c >= 0x80) setForeign.insert(c);
    }
    iArticles += Upper(title).compare(0, 4, "THE ") == 0;
    iTimeNotes += title.find(" TIME:") != std::string::npos;
    iApostrophes += title.find('\'') != std::string::npos;
    iAmpersands += title.find('&') != std::string::npos;
    iPluses += title.find('+') != std::string::npos;
    iTooLong += title.size() > 27 && title.find(" TIME:") == std::string::npos;
    iEmpty += title.empty();
    iFallbacks += NameOf(fate.new_path) == Capitalised(fate.pFile->strName.substr(0, 8)) + ".sid";
    iCapitalNames += fate.pFile->strName.find(".DAT") != std::string::npos;
    iSmallNames += fate.pFile->strName.find(".dat") != std::string::npos;
  }
  EXPECT_EQ(SAMPLE_DEFAULT_TUNES, iTunes);
  for (unsigned char c : {0xC4, 0xC5, 0xC6, 0xD6, 0xD8, 0xDC, 0xE4, 0xE5, 0xE6, 0xF6, 0xF8, 0xFC}) {
    EXPECT_EQ(1u, setForeign.count(c)) << "no title holds the letter " << static_cast<int>(c);
  }
  for (int iCount : {iArticles, iTimeNotes, iApostrophes, iAmpersands, iPluses, iTooLong, iEmpty, iFallbacks,
                     iCapitalNames, iSmallNames}) {
    EXPECT_GE(iCount, 20);
  }
  int iShared = 0;
  for (const auto& group : GroupsOf(vFates)) iShared += group.second.size() > 1;
  EXPECT_GE(iShared, 20) << "tunes of one directory whose titles give one name";

  // Titles that give a name Windows keeps for a device, and names beyond ASCII.
  std::set<std::string> setDeviceTitles, setNamesBeyondAscii;
  for (const Fate& fate : vFates) {
    if (!fate.bSid) continue;
    std::string title = TitleOf(fate.pFile->strBytes);
    char acTitle[TITLE_LEN + 1] = {};
    std::memcpy(acTitle, title.data(), title.size());
    char acBase[BASE_NAME_BUFF];
    if (Convert_Title_To_Base_Name(acTitle, acBase) && IsReservedDeviceName(acBase)) setDeviceTitles.insert(title);
    if (!isAscii(fate.pFile->strName)) setNamesBeyondAscii.insert(fate.old_path);
  }
  EXPECT_EQ((std::set<std::string>{"Com1", "Con", "Nul", "The Aux", "lpt9"}), setDeviceTitles);
  EXPECT_EQ((std::set<std::string>{"M\xC3\xA9lodies/h\xC5\x91se.dat", "M\xC3\xA9lodies/\xC3\xA9.DAT",
                                   "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C/\xD0\xBD\xD0\xBE\xD1\x87\xD1\x8C.dat",
                                   "\xE6\xA5\xBD\xE6\x9B\xB2\xE9\x9B\x86/\xE6\x9B\xB2.dat",
                                   "VARIOUS/K\xC5\x91ris/K\xC5\x90RIS.DAT"}),
            setNamesBeyondAscii);

  // Files that are no tunes.
  std::set<std::string> setOthers;
  for (const Fate& fate : vFates) {
    if (!fate.bSid) setOthers.insert(fate.old_path);
  }
  EXPECT_EQ((std::set<std::string>{"DOCUMENTS/HISTORY.DOC", DOCUMENT_AFTER, "FILE_ID.DIZ", "GAMES/A-F/KWEEP.DAT",
                                   "GAMES/A-F/SHORT.DAT", "GAMES/A-F/lower.dat", "README.TXT"}),
            setOthers);
}

// ---- Whole runs --------------------------------------------------------------------------

TEST(AcceptanceRun, CleanRunGivesEveryDirectoryAndTuneItsNewName) {
  SampleCollection sample = PlanSampleCollection(CLEAN_TUNES, SAMPLE_DEFAULT_SEED);
  Collection disk(sample);
  std::map<std::string, std::string> mapBefore = Snapshot(disk.root());

  ArgumentRun run = RunConverterWithArguments(disk.root(), {}, FIRST_RUN);
  EXPECT_EQ(0, run.status);

  std::vector<std::string> vLog;
  std::map<std::string, std::string> mapAfter;
  Expected want = ExpectTreeAndLog(sample, disk.root(), mapAfter, vLog);
  EXPECT_EQ(want.setDirs, Directories(disk.root()));
  EXPECT_GE(vLog.size(), 20u) << "the collection holds tunes that share a name";
  EXPECT_EQ("", LinesDiff(want.vErr, Lines(run.err)));

  std::vector<std::string> vShown = ProgressLines(run.out);
  ASSERT_FALSE(vShown.empty());
  EXPECT_EQ(P("./" + DOCUMENT_AFTER), vShown.back()) << "the document is rewritten last";
  EXPECT_EQ("", LinesDiff(want.vShown, Sorted(vShown)));
  EXPECT_EQ(std::string::npos, run.out.find("Could not rename"));
  ExpectSummary(run.out, vLog.size());

  ASSERT_EQ(1u, mapAfter.count(DOCUMENT_AFTER));
  EXPECT_EQ(RELEASE_2_0_LINE, Lines(AsLines(mapAfter[DOCUMENT_AFTER]))[4]);
  std::string documentBefore;
  for (auto& entry : mapBefore) {
    if (Upper(entry.first) == Upper(DOCUMENT_BEFORE)) documentBefore = entry.second;
  }
  ASSERT_FALSE(documentBefore.empty());
  EXPECT_EQ(RewrittenDocument(documentBefore), mapAfter[DOCUMENT_AFTER]);
  mapAfter.erase(DOCUMENT_AFTER);
  std::multiset<std::string> setBefore = Contents(mapBefore);
  setBefore.erase(setBefore.find(documentBefore));
  EXPECT_TRUE(setBefore == Contents(mapAfter)) << "the files hold other contents than before";
}

TEST(AcceptanceRun, SecondRunOverTheConvertedCollectionChangesNothing) {
  SampleCollection sample = PlanSampleCollection(CLEAN_TUNES, 2);
  Collection disk(sample);
  RunResult first = RunConverter(disk.root(), FIRST_RUN);
  std::vector<std::string> vFirstLog;
  std::map<std::string, std::string> mapFirst = TreeAndLog(disk.root(), vFirstLog);
  ASSERT_EQ("", StateDiff(ExpectAfterRun(sample, mapFirst).mapTree, mapFirst));
  std::set<std::string> setFirstDirs = Directories(disk.root());

  ArgumentRun second = RunConverterWithArguments(disk.root(), {}, LATER_RUN);
  EXPECT_EQ(0, second.status);
  EXPECT_NE(std::string::npos, second.out.find("\nOrvy Tervask directory not detected!\n"));
  EXPECT_NE(std::string::npos, second.out.find("\nThe \"/documnts/qx_sids.txt\" file was not found."));
  EXPECT_EQ(std::string::npos, second.out.find("Could not rename"));

  std::vector<std::string> vSecondLog;
  std::map<std::string, std::string> mapSecond = TreeAndLog(disk.root(), vSecondLog);
  EXPECT_EQ("", StateDiff(mapFirst, mapSecond));
  EXPECT_EQ(setFirstDirs, Directories(disk.root()));
  // The tunes that could not have their name are tried again and fail again.
  EXPECT_EQ("", LinesDiff(vFirstLog, vSecondLog));
  EXPECT_EQ("", LinesDiff(ExpectAfterRun(sample, mapSecond).vErr, Lines(second.err)));
  EXPECT_EQ(std::vector<std::string>{P("./" + DOCUMENT_AFTER)}, ProgressLines(second.out));
  ExpectSummary(second.out, vSecondLog.size());
}

// Wine makes each file operation several times slower; what is tested here
// is the portable part of the layer, the same on both systems.
#ifdef _WIN32
constexpr int BIG_DIRECTORY_TUNES = 2000;
#else
constexpr int BIG_DIRECTORY_TUNES = 20000;
#endif

// In a directory whose name holds ".D", the walk finds the data dot there,
// and every tune's new name holds "dat": a tune offered once more under its
// new name would be tried again and logged as a duplicate of itself. The
// listing is read whole before the first move, so none is.
TEST(AcceptanceRun, BigDirectoryBehindADataDotHasEveryTuneMovedOnce) {
  const std::string dir = "Mr.Dee_zqgroup";
  Collection disk(PlanSampleCollection(0, 15));
  std::map<std::string, std::string> mapWant;
  std::vector<std::string> vWantShown;
  MakeDir(disk.root() + "/" + dir);
  for (int i = 0; i < BIG_DIRECTORY_TUNES; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "T%07d.DAT", i);
    std::string title = "Data Tune " + std::to_string(i);
    std::string bytes = PsidBytes(title, std::to_string(i));
    WriteFile(disk.root() + "/" + dir + "/" + name, bytes);
    char acTitle[TITLE_LEN + 1] = {};
    std::snprintf(acTitle, sizeof acTitle, "%s", title.c_str());
    char acBase[BASE_NAME_BUFF];
    ASSERT_TRUE(Convert_Title_To_Base_Name(acTitle, acBase));
    mapWant[dir + "/" + acBase + ".sid"] = bytes;
    vWantShown.push_back(P("./Mr.dee_zqgroup/" + std::string(acBase) + ".sid"));
  }
  ASSERT_EQ(static_cast<std::size_t>(BIG_DIRECTORY_TUNES), mapWant.size()) << "two titles give one name";

  RunResult run = RunConverter(disk.root(), FIRST_RUN);

  EXPECT_EQ(0, run.status);
  EXPECT_FALSE(Exists(disk.root() + "/" + ERROR_LOG)) << ReadFile(disk.root() + "/" + ERROR_LOG).substr(0, 500);
  ExpectSummary(run.out, 0);
  std::map<std::string, std::string> mapHave;
  for (const auto& entry : Snapshot(disk.root())) {
    if (entry.first.compare(0, dir.size() + 1, dir + "/") == 0) mapHave.insert(entry);
  }
  EXPECT_EQ("", StateDiff(mapWant, mapHave));
  std::vector<std::string> vShown = ProgressLines(run.out);
  vShown.erase(std::remove(vShown.begin(), vShown.end(), P("./" + DOCUMENT_AFTER)), vShown.end());
  EXPECT_EQ("", LinesDiff(Sorted(vWantShown), Sorted(vShown)));
}

#ifndef _WIN32  // permission bits as POSIX has them
// A directory that cannot be listed is left as it is, logged and counted,
// and does not stop the conversion of the rest.
TEST(AcceptanceRun, DirectoryWithoutReadPermissionIsLoggedAndTheRestConverted) {
  if (geteuid() == 0) GTEST_SKIP() << "runs as root, and root lists every directory whatever its permission bits";
  SampleCollection sample = PlanSampleCollection(200, 16);
  Collection disk(sample);
  const std::string locked = disk.root() + "/LOCKED";
  const std::string tune = PsidBytes("Locked Tune");
  Put(locked + "/LOCKED.DAT", tune);
  ASSERT_EQ(0, chmod(locked.c_str(), 0));

  RunResult run = RunConverter(disk.root(), FIRST_RUN);
  ASSERT_EQ(0, chmod(locked.c_str(), 0755));

  EXPECT_EQ(0, run.status);
  std::vector<std::string> vLog;
  std::map<std::string, std::string> mapAfter = TreeAndLog(disk.root(), vLog);
  EXPECT_EQ(tune, mapAfter["LOCKED/LOCKED.DAT"]);
  mapAfter.erase("LOCKED/LOCKED.DAT");
  Expected want = ExpectAfterRun(sample, mapAfter);
  want.vLog.push_back("Directory not read : " + P("./LOCKED"));
  EXPECT_EQ("", StateDiff(want.mapTree, mapAfter));
  EXPECT_EQ("", LinesDiff(Sorted(want.vLog), vLog));
  ExpectSummary(run.out, vLog.size());
}
#endif

#ifdef __linux__  // loop devices and the FUSE driver of exFAT
constexpr int EXFAT_TUNES = 600;

// Which of the tunes that share a new name in one directory gets it depends
// on the order of the directory's listing, which each file system has of its
// own. For a comparison of runs on two file systems their places (their old
// names and the shared one) and their log lines are set aside; the rules for
// them are checked on each run by itself.
void SetAsideSharedNames(const SampleCollection& sample, std::map<std::string, std::string>& mapTree,
                         std::vector<std::string>& vLog) {
  std::vector<Fate> vFates = FatesOf(sample);
  for (const auto& group : GroupsOf(vFates)) {
    if (group.second.size() < 2) continue;
    for (const Fate* pFate : group.second) {
      mapTree.erase(pFate->old_path);
      mapTree.erase(pFate->new_path);
      vLog.erase(std::remove(vLog.begin(), vLog.end(), "Duplicate File? : " + LogPath(pFate->log)), vLog.end());
    }
  }
}

// True when the file system in dir refuses the no-replace flag of renames.
bool RefusesNoReplaceFlag(const std::string& dir) {
  const std::string from = dir + "/probe_from", to = dir + "/probe_to";
  WriteFile(from, "probe");
  int iRenamed = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  bool bRefused = iRenamed != 0 && errno == EINVAL;
  std::remove(from.c_str());
  std::remove(to.c_str());
  return bRefused;
}

// exFAT ignores letter case, and its FUSE driver refuses the no-replace flag:
// the layer's own look before a plain rename must keep every name there.
TEST(AcceptanceExfat, RunOnAFileSystemThatRefusesTheNoReplaceFlagGivesTheTreeOfTheDisk) {
  MountedImage image(IMAGE_EXFAT, 64);
  if (!image.why().empty()) GTEST_SKIP() << "no exFAT image could be mounted: " << image.why();
  if (!RefusesNoReplaceFlag(image.dir())) {
    std::printf("[          ] this exFAT driver takes the no-replace flag: the run shows no stand-in for it\n");
  }
  SampleCollection sample = PlanSampleCollection(EXFAT_TUNES, 17);
  Collection disk(sample);
  const std::string exfatRoot = image.dir() + "/chiptree";
  ASSERT_TRUE(WriteSampleCollection(exfatRoot, sample));

  RunResult onDisk = RunConverter(disk.root(), FIRST_RUN);
  RunResult onExfat = RunConverter(exfatRoot, FIRST_RUN);

  EXPECT_EQ(0, onDisk.status);
  EXPECT_EQ(0, onExfat.status);
  std::vector<std::string> vDiskLog, vExfatLog;
  std::map<std::string, std::string> mapDisk, mapExfat;
  {
    SCOPED_TRACE("on the disk");
    ExpectTreeAndLog(sample, disk.root(), mapDisk, vDiskLog);
  }
  {
    SCOPED_TRACE("on exFAT");
    ExpectTreeAndLog(sample, exfatRoot, mapExfat, vExfatLog);
    ExpectSummary(onExfat.out, vExfatLog.size());
  }
  EXPECT_EQ(vDiskLog.size(), vExfatLog.size());
  EXPECT_EQ(Directories(disk.root()), Directories(exfatRoot));
  SetAsideSharedNames(sample, mapDisk, vDiskLog);
  SetAsideSharedNames(sample, mapExfat, vExfatLog);
  EXPECT_EQ("", StateDiff(mapDisk, mapExfat));
  EXPECT_EQ("", LinesDiff(vDiskLog, vExfatLog));
}
#endif

#ifndef _WIN32  // killing a process part way and limiting its file size need POSIX
// Where the runs are killed: after numbers of progress lines spread over the
// file pass, each after a pause of its own, and then (where the moments can
// be watched) around the replacement of the release document.
std::vector<Launch> KillPoints(int iLastLine) {
  std::vector<Launch> vLaunches;
  for (int iRun = 0; iRun < KILL_RUNS; ++iRun) {
    Launch launch;
    launch.input = FIRST_RUN;
    launch.iKillAfterLines = 1 + (iLastLine - 1) * iRun / (KILL_RUNS - 1);
    // Output comes in blocks of 4 KiB: a pause of its own for each run puts
    // kills after one block at different tunes and moments of a tune.
    launch.iKillDelayUs = (iRun * 7 % 16) * 150;
    vLaunches.push_back(launch);
  }
#ifdef __linux__
  const struct {
    TempMoment eMoment;
    int iDelayUs;
  } END_POINTS[] = {
      {TEMP_CREATED, 0}, {TEMP_CREATED, 100}, {TEMP_CREATED, 400}, {TEMP_WRITTEN, 0}, {TEMP_RENAMED, 0},
  };
  for (const auto& point : END_POINTS) {
    Launch launch;
    launch.input = FIRST_RUN;
    launch.eKillAt = point.eMoment;
    launch.iKillDelayUs = point.iDelayUs;
    vLaunches.push_back(launch);
  }
#endif
  return vLaunches;
}

std::string KillPointText(const Launch& launch) {
  static const char* const MOMENTS[] = {"", "created", "written", "renamed"};
  std::string when = launch.iKillAfterLines > 0
                         ? "after " + std::to_string(launch.iKillAfterLines) + " progress lines"
                         : std::string("when the document's temporary file was ") + MOMENTS[launch.eKillAt];
  return "killed " + when + ", " + std::to_string(launch.iKillDelayUs) + " us later";
}

// Killed at many moments of the file pass and of the document's replacement.
// At every kill each tune lies whole under exactly one of its names, as a
// rename moves it at once, and the release document is whole, as it is
// replaced at once. A following run then leaves the very tree and log that a
// run without a kill leaves: no tune stays behind as a duplicate of itself.
TEST(AcceptanceInterrupted, KilledAnywhereLeavesEveryTuneUnderOneNameAndARerunFinishes) {
  if (!SmallPipes()) GTEST_SKIP() << "the kill points need a pipe of " << PIPE_BYTES << " bytes";
  SampleCollection sample = PlanSampleCollection(KILL_TUNES, 11);
  std::vector<Fate> vFates = FatesOf(sample);
  int iMoves = 0;
  std::size_t uShortest = SIZE_MAX;
  for (const auto& group : GroupsOf(vFates)) {
    ++iMoves;
    uShortest = std::min(uShortest, group.second[0]->shown.size() + 1);
  }
  // How far the converter can be ahead of the line that triggers the kill:
  // the rest of the piece read, the pipe, and its own output buffer.
  const int iSlack = static_cast<int>((KILL_READ + PIPE_BYTES + STDOUT_BUFFER_MAX) / uShortest);
  const int iLast = iMoves - iSlack - 10;
  ASSERT_GT(iLast, iMoves / 3);

  // The run without a kill, which every finished one must equal.
  Collection clean(sample);
  ASSERT_EQ(0, RunConverter(clean.root(), FIRST_RUN).status);
  std::vector<std::string> vCleanLog;
  std::map<std::string, std::string> mapClean;
  ExpectTreeAndLog(sample, clean.root(), mapClean, vCleanLog);
  const std::set<std::string> setCleanDirs = Directories(clean.root());
  ASSERT_FALSE(HasFailure()) << "the run without a kill went wrong";
  int iCleanMoved = 0;
  for (const Fate& fate : vFates) iCleanMoved += fate.bSid && !mapClean.count(fate.old_path);

  std::set<int> setMovedAtKill;
  int iEndPoints = 0, iEndMoments = 0, iEndKills = 0, iNewDocuments = 0;
  for (const Launch& launch : KillPoints(iLast)) {
    SCOPED_TRACE(KillPointText(launch));
    bool bInFilePass = launch.iKillAfterLines > 0;
    Collection disk(sample);
    Ended killed = RunLaunched(disk.root(), launch);
    // Around the document the run may end before the kill lands.
    if (bInFilePass) {
      ASSERT_EQ(SIGKILL, killed.iSignal) << "the run ended before the kill";
    }

    std::vector<std::string> vLog;
    std::map<std::string, std::string> mapKilled = TreeAndLog(disk.root(), vLog);
    int iMoved = ExpectEachFileWholeUnderOneName(sample, mapKilled);
    if (bInFilePass) {
      setMovedAtKill.insert(iMoved);
    } else {
      EXPECT_EQ(iCleanMoved, iMoved) << "killed before the file pass ended";
      ++iEndPoints;
      iEndMoments += killed.bKillSent;
      iEndKills += killed.iSignal == SIGKILL;
      iNewDocuments += mapKilled[DOCUMENT_AFTER] == mapClean[DOCUMENT_AFTER];
    }

    RunResult done = RunConverter(disk.root(), LATER_RUN);
    EXPECT_EQ(0, done.status);
    std::map<std::string, std::string> mapDone = TreeAndLog(disk.root(), vLog);
    EXPECT_EQ("", StateDiff(mapClean, mapDone));
    EXPECT_EQ("", LinesDiff(vCleanLog, vLog));
    EXPECT_EQ(setCleanDirs, Directories(disk.root()));
    ExpectSummary(done.out, vLog.size());
    if (HasFailure()) break;
  }
  if (HasFailure()) return;
  // The kills fell early and late in the pass and at many different points.
  EXPECT_LE(*setMovedAtKill.begin(), iSlack + 1);
  EXPECT_GE(*setMovedAtKill.rbegin(), iLast - 1);
  EXPECT_GE(setMovedAtKill.size(), static_cast<std::size_t>(KILL_RUNS / 2));
  EXPECT_EQ(iEndPoints, iEndMoments) << "a moment of the document's replacement went unseen";
  std::printf(
      "[          ] %d kills at %zu points of the file pass, up to line %d of %d; %d kills around the "
      "document's replacement, %d of them after it\n",
      KILL_RUNS, setMovedAtKill.size(), iLast, iMoves, iEndKills, iNewDocuments);
}

// A move writes no data: a file size limit far below the tunes' sizes, whose
// signal would end the process at the first write past it, does not stop
// any tune from moving.
TEST(AcceptanceInterrupted, FileSizeLimitBelowEveryTuneStopsNothing) {
  SampleCollection sample = PlanSampleCollection(300, 12);
  Collection disk(sample);
  Launch launch;
  launch.input = FIRST_RUN;
  launch.uFileSizeLimit = 1000;  // below every tune, above the log and the document
  launch.bIgnoreFileSizeSignal = false;
  launch.bErrorApart = true;
  Ended run = RunLaunched(disk.root(), launch);
  ASSERT_EQ(0, run.iSignal);
  EXPECT_EQ(0, run.iExit);

  std::vector<std::string> vLog;
  std::map<std::string, std::string> mapAfter;
  Expected want = ExpectTreeAndLog(sample, disk.root(), mapAfter, vLog);
  EXPECT_EQ("", LinesDiff(want.vShown, Sorted(ProgressLines(run.out))));
  EXPECT_EQ("", LinesDiff(want.vErr, Lines(run.err)));
  ExpectSummary(run.out, vLog.size());
}

// The disk is full: no write succeeds beyond a few bytes. Every tune still
// moves, since a move writes no data; the release document cannot be
// rewritten, so it stays whole as it was, and its failure is counted.
TEST(AcceptanceDiskFull, EveryTuneMovesAndTheDocumentStaysWhole) {
  const std::size_t uLimit = 64;
  SampleCollection sample = PlanSampleCollection(DISK_TUNES, 13);
  Collection disk(sample);
  Launch launch;
  launch.input = FIRST_RUN;
  launch.uFileSizeLimit = uLimit;
  launch.bErrorApart = true;
  Ended run = RunLaunched(disk.root(), launch);
  EXPECT_EQ(0, run.iExit);

  std::string logText = AsLines(ReadFile(disk.root() + "/" + ERROR_LOG));
  std::vector<std::string> vLog;
  std::map<std::string, std::string> mapAfter = TreeAndLog(disk.root(), vLog);
  Expected want = ExpectAfterRun(sample, mapAfter);
  std::string documentBefore;
  for (const SampleFile& file : sample.vFiles) {
    if (IsDocument(file)) documentBefore = file.strBytes;
  }
  want.mapTree[DOCUMENT_AFTER] = documentBefore;
  EXPECT_EQ("", StateDiff(want.mapTree, mapAfter));
  EXPECT_FALSE(Exists(disk.root() + "/xtempx.txt"));
  want.vLog.push_back("Release document not rewritten : " + P("./" + DOCUMENT_AFTER));

  // The log holds the lines that fitted, the last maybe cut off; the
  // standard error says so and lists every line from the first refused on.
  std::vector<std::string> vHeld = Lines(logText);
  std::string cut;
  if (!logText.empty() && logText.back() != '\n') {
    cut = vHeld.back();
    vHeld.pop_back();
  }
  const std::string notice = "yrma_2: the error log yrma_2.err cannot be written (File too large); ";
  std::vector<std::string> vErr = Lines(run.err), vNotMoved, vRefused;
  auto itNotice =
      std::find_if(vErr.begin(), vErr.end(), [&](const std::string& line) { return StartsWith(line, notice); });
  ASSERT_NE(vErr.end(), itNotice) << run.err;
  EXPECT_EQ(notice + (vHeld.empty() ? "the problems of this run are listed here instead"
                                    : "it holds the first " + std::to_string(vHeld.size()) +
                                          " problems of this run, the rest are listed here"),
            *itNotice);
  for (auto it = vErr.begin(); it != vErr.end(); ++it) {
    if (StartsWith(*it, "Could not move ")) {
      vNotMoved.push_back(*it);
    } else if (it > itNotice) {
      vRefused.push_back(*it);
    }
  }
  ASSERT_FALSE(vRefused.empty());
  EXPECT_TRUE(StartsWith(vRefused[0], cut)) << "the line cut off is the one refused";
  EXPECT_EQ("", LinesDiff(want.vErr, vNotMoved));
  std::size_t uHeld = vHeld.size();
  vHeld.insert(vHeld.end(), vRefused.begin(), vRefused.end());
  EXPECT_EQ("", LinesDiff(want.vLog, vHeld));

  want.vShown.erase(std::find(want.vShown.begin(), want.vShown.end(), P("./" + DOCUMENT_AFTER)));
  std::vector<std::string> vShown = ProgressLines(run.out);
  ASSERT_GE(vShown.size(), 2u);
  EXPECT_EQ("The release document " + P("./" + DOCUMENT_AFTER) +
                " could not be rewritten; it was left as it was (File too large).",
            vShown.back());
  vShown.resize(vShown.size() - 2);  // and the empty line before it
  EXPECT_EQ("", LinesDiff(want.vShown, Sorted(vShown)));
  ExpectSummaryEnds(run.out, "\n" + std::to_string(want.vLog.size()) + " errors detected.  " +
                                 (uHeld == 0 ? "They are listed above; yrma_2.err could not be written.\n"
                                             : "yrma_2.err holds the first " + std::to_string(uHeld) +
                                                   " of them; the rest are listed above.\n"));
}
#endif

// ---- Bad input ------------------------------------------------------------------------

// Windows has no names with backslashes nor names differing only in case side
// by side, and its narrow file functions stop at paths of 260 characters.
#ifndef _WIN32

void AddBad(SampleCollection& sample, const SampleDir& dir, const std::string& name, const std::string& bytes) {
  sample.vFiles.push_back({dir.strOld, dir.strFinal, name, bytes});
}

std::string TitleBytes(const std::string& title) { return PsidBytes(title, std::string(900, '\x5a')); }

// Broken headers, odd titles and names, and a tree deeper than the paths can
// hold: the run ends normally, each problem is in the log and nothing is lost.
TEST(AcceptanceBadInput, RunEndsNormallyWithEachProblemLoggedAndNothingLost) {
  SampleCollection sample = PlanSampleCollection(40, 14);
  SampleDir games;
  for (const SampleDir& dir : sample.vDirs) {
    if (dir.strFinal == "GAMES/A-F") games = dir;
  }
  ASSERT_FALSE(games.strOld.empty());
  AddBad(sample, games, "CUT.DAT", std::string("PSID\x00\x02\x00", 7));
  AddBad(sample, games, "CUTTITLE.DAT", TitleBytes("Zorbel Quandle").substr(0, 30));
  AddBad(sample, games, "FULL32.DAT", TitleBytes("Quandle Mivory Trastic Zobo Blrv"));
  AddBad(sample, games, "TIME32.DAT", TitleBytes("Zorbel Dance TIME: 2:40 extended"));
  AddBad(sample, games, "CTRL.DAT", TitleBytes("\x01\x02\x03\x1b\x7f"));
  AddBad(sample, games, "MY TUNE.DAT", TitleBytes("Mivory Dance"));
  AddBad(sample, games, "MY SONG.DAT", TitleBytes(""));
  AddBad(sample, games, "\xC4RGEL.DAT", TitleBytes(""));
  AddBad(sample, games, "KV\xD6LD.DAT", TitleBytes("Kv\xF6ldo"));
  AddBad(sample, games, "A\\B.DAT", TitleBytes(""));
  // Names that Windows keeps for devices: the fallback name, or none at all.
  AddBad(sample, games, "AUXTUNE.DAT", TitleBytes("The Aux"));
  AddBad(sample, games, "NUL.DAT", TitleBytes("Con"));
  // Names that differ only in letter case: each file keeps its own content,
  // whichever of the two the listing reports first.
  for (const char* stem : {"ZQ", "QZ", "XY", "YX"}) {
    AddBad(sample, games, std::string(stem) + ".DAT", TitleBytes(std::string(stem) + " Upper"));
    AddBad(sample, games, Lower(stem) + ".dat", TitleBytes(std::string(stem) + " Lower"));
  }
  // Names that hold what ends a line: two tunes of one title each, so that
  // one of the two is logged, its log line escaped as the map escapes names.
  for (const char* szOdd : {"LF\n", "CR\r", "TAB\t", "BACK\\"}) {
    std::string stem = szOdd;
    for (const char* szEnd : {"A.DAT", "B.DAT"}) AddBad(sample, games, stem + szEnd, TitleBytes("Zorbel " + stem));
  }
  AddBad(sample, games, std::string(130, 'L') + ".DAT", TitleBytes(""));  // fallback name too long
  SampleDir odd{"NEW \xC4RA", "NEW \xC4RA"};
  sample.vDirs.push_back(odd);
  AddBad(sample, odd, "TUNE 1.DAT", TitleBytes("Zorbel"));

  // Levels of 100 characters: the tenth ends at 1010, the eleventh does not fit.
  SampleDir deep{"DEEPTREE", "DEEPTREE"};
  sample.vDirs.push_back(deep);
  for (int iLevel = 1; iLevel <= 11; ++iLevel) {
    std::string path = deep.strOld + "/" + std::string(99, static_cast<char>('a' + iLevel));
    deep = SampleDir{path, path};
    sample.vDirs.push_back(deep);
    if (iLevel == 4) AddBad(sample, deep, "DEEP4.DAT", TitleBytes("Deep Four"));
    if (iLevel == 6) AddBad(sample, deep, "DEEP6.DAT", TitleBytes("Deep Six"));
    if (iLevel == 10) {
      AddBad(sample, deep, "D.DAT", TitleBytes("Deep Ten"));
      AddBad(sample, deep, "LONGER_NAME_TUNE.DAT", TitleBytes("Deep Ten Too"));
    }
    if (iLevel == 11) AddBad(sample, deep, "UNSEEN.DAT", TitleBytes("Never Seen"));
  }
  std::string tenth = "./" + ParentOf(deep.strFinal);
  ASSERT_EQ(1010u, tenth.size());

  Collection disk(sample);
  ArgumentRun dry = RunConverterWithArguments(disk.root(), {"--dry-run"}, "");
  ArgumentRun run = RunConverterWithArguments(disk.root(), {}, FIRST_RUN);
  EXPECT_EQ(0, run.status);

  std::vector<std::string> vLog;
  std::map<std::string, std::string> mapAfter;
  Expected want = ExpectTreeAndLog(sample, disk.root(), mapAfter, vLog);
  EXPECT_EQ(want.setDirs, Directories(disk.root()));
  EXPECT_EQ("", LinesDiff(want.vShown, Sorted(ProgressLines(run.out))));
  EXPECT_EQ("", LinesDiff(want.vErr, Lines(run.err)));
  ExpectSummary(run.out, vLog.size());
  // A dry run's log, kept in memory, has the very same lines.
  const std::string heading = "\nyrma_2.err would hold:\n";
  std::size_t uHeading = dry.out.find(heading);
  ASSERT_NE(std::string::npos, uHeading) << dry.out;
  EXPECT_EQ("", LinesDiff(vLog, Lines(dry.out.substr(uHeading + heading.size()))));

  // The same, spelled out for the cases that matter.
  for (const char* szMoved :
       {"GAMES/A-F/Cut.sid", "GAMES/A-F/Zorbel_Q.sid", "GAMES/A-F/Full32.sid", "GAMES/A-F/Zorbel_Dance.sid",
        "GAMES/A-F/Ctrl.sid", "GAMES/A-F/Mivory_Dance.sid", "GAMES/A-F/My song.sid", "GAMES/A-F/\xC4rgel.sid",
        "GAMES/A-F/Kvoeldo.sid", "GAMES/A-F/A\\b.sid", "NEW \xC4RA/Zorbel.sid"}) {
    EXPECT_EQ(1u, mapAfter.count(szMoved)) << szMoved;
  }
  EXPECT_EQ(TitleBytes("The Aux"), mapAfter["GAMES/A-F/Auxtune.sid"]);
  EXPECT_EQ(TitleBytes("Con"), mapAfter["GAMES/A-F/NUL.DAT"]);
  EXPECT_EQ(1, std::count(vLog.begin(), vLog.end(), "Duplicate File? : ./GAMES/A-F/NUL.dat"));
  for (const char* szOdd : {"LF\\n", "CR\\r", "TAB\\t", "BACK\\\\"}) {
    std::size_t uLogged = 0;
    for (const char* szEnd : {"A.dat", "B.dat"}) {
      uLogged += std::count(vLog.begin(), vLog.end(), "Duplicate File? : ./GAMES/A-F/" + std::string(szOdd) + szEnd);
    }
    EXPECT_EQ(1u, uLogged) << szOdd;
  }
  EXPECT_EQ(TitleBytes("ZQ Upper"), mapAfter["GAMES/A-F/ZQ_Upper.sid"]);
  EXPECT_EQ(TitleBytes("ZQ Lower"), mapAfter["GAMES/A-F/ZQ_Lower.sid"]);
  EXPECT_EQ(2, std::count(vLog.begin(), vLog.end(), "Path too long : " + tenth));
  EXPECT_EQ(1, std::count(vLog.begin(), vLog.end(), "Duplicate File? : ./GAMES/A-F/" + std::string(130, 'L') + ".dat"));
  // 1,023 characters: the longest new path that the path buffer holds.
  EXPECT_EQ(1u, mapAfter.count(tenth.substr(2) + "/Deep_Ten.sid"));
  EXPECT_EQ(1u, mapAfter.count(deep.strFinal + "/UNSEEN.DAT"));
  EXPECT_EQ(1u, mapAfter.count(ParentOf(ParentOf(ParentOf(ParentOf(ParentOf(ParentOf(ParentOf(deep.strFinal))))))) +
                               "/Deep_Four.sid"));
  std::multiset<std::string> setBefore;
  for (const SampleFile& file : sample.vFiles) {
    if (!IsDocument(file)) setBefore.insert(file.strBytes);
  }
  mapAfter.erase(DOCUMENT_AFTER);
  EXPECT_TRUE(setBefore == Contents(mapAfter));
}
#endif

}  // namespace
