// A power cut under a run. The converter works on a collection in an ext4
// image of its own; the file system is then shut down without writing out its
// journal, so that everything it had not yet committed to the disk is lost as
// in a power cut, and mounted again. Every tune must then lie whole under its
// old name or its new one, never under both and never lost, and the release
// document must be whole with its old text or its new one.
//
// Linux only (loop devices and the shutdown of ext4), and as root only.

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <linux/types.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "renaming/sid_rename.h"
#include "services/path_utils.h"
#include "services/run_state.h"
#include "support/collections.h"
#include "support/in_process.h"
#include "support/mounted_image.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "tools/sample_collection.h"

namespace {

#ifdef __linux__

// The shutdown of ext4 (and of other Linux file systems). With the flag, what
// the journal holds uncommitted is dropped instead of written.
const unsigned long SHUTDOWN_IOCTL = _IOR('X', 125, __u32);
constexpr __u32 SHUTDOWN_NO_LOG_FLUSH = 0x2;

constexpr int CUT_TUNES = 400;
constexpr unsigned CUT_SEED = 21;
constexpr int IMAGE_MEGABYTES = 64;
// The journal commits every 5 seconds; a cut this long after the run finds
// the run's last changes not yet committed.
constexpr unsigned SECONDS_AFTER_THE_RUN = 2;

const char* const TEMP_FILE = "xtempx.txt";
const char* const ERROR_LOG = "yrma_2.err";
const char* const DOCUMENT_NAME = "qx_sids.txt";

// When the file system is cut off.
enum CutMoment {
  CUT_AFTER_THE_RUN,    // a few seconds after the converter ended
  CUT_AT_TEMP_CREATED,  // at once when the document's temporary file appears
  CUT_AT_TEMP_RENAMED,  // at once when it was renamed over the document
};

bool IsDocument(const SampleFile& file) { return file.strFinalDir == "DOCUMENTS" && file.strName == DOCUMENT_NAME; }

// The name that each tune takes where no other tune claims it first, by its
// bytes (the generator makes no two files alike): the converter's own move
// of a copy of it, alone in a directory of the same path.
std::map<std::string, std::string> NewNames(const SampleCollection& sample) {
  TempTree tree;
  std::map<std::string, std::string> mapNames;
  for (std::size_t i = 0; i < sample.vFiles.size(); ++i) {
    const SampleFile& file = sample.vFiles[i];
    std::string path =
        std::to_string(i) + "/" + (file.strFinalDir.empty() ? "" : file.strFinalDir + "/") + file.strName;
    Put(path, file.strBytes);
    char szBuffer[BUFF_LEN];
    std::snprintf(szBuffer, sizeof szBuffer, "./%s", path.c_str());
    CoutCapture capture;
    RunStop stop;
    if (Change_SID_Filename(szBuffer, stop) == 0) mapNames[file.strBytes] = NameOf(Lines(capture.Text()).back());
  }
  return mapNames;
}

// The converter started in cwd with its answer given; it prints into nothing.
pid_t StartConverter(const std::string& cwd) {
  int aiIn[2];
  if (pipe(aiIn) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int iNull = open("/dev/null", O_WRONLY);
    dup2(aiIn[0], 0);
    dup2(iNull, 1);
    dup2(iNull, 2);
    close(aiIn[0]);
    close(aiIn[1]);
    close(iNull);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execl(YRMA_2_BINARY, YRMA_2_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(aiIn[0]);
  signal(SIGPIPE, SIG_IGN);  // a converter that ended at once must not end the tests
  ssize_t iIgnored = write(aiIn[1], "y\n", 2);
  (void)iIgnored;
  close(aiIn[1]);
  return pid;
}

// Waits for the temporary file's moment in the watched directory; false
// when the converter ended without it.
bool AwaitMoment(int iWatch, std::uint32_t uMask, pid_t pid) {
  alignas(inotify_event) char acEvents[4096];
  for (;;) {
    struct pollfd watch = {iWatch, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      continue;
    }
    ssize_t iRead = read(iWatch, acEvents, sizeof acEvents);
    for (ssize_t i = 0; i + static_cast<ssize_t>(sizeof(inotify_event)) <= iRead;) {
      const inotify_event* pEvent = reinterpret_cast<const inotify_event*>(acEvents + i);
      if ((pEvent->mask & uMask) && pEvent->len > 0 && std::strcmp(pEvent->name, TEMP_FILE) == 0) return true;
      i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
    }
  }
}

// Stops every write of the file system at once; errno says why not.
bool CutThePower(const std::string& mountDir) {
  int iDir = open(mountDir.c_str(), O_RDONLY | O_DIRECTORY);
  if (iDir < 0) return false;
  __u32 uFlags = SHUTDOWN_NO_LOG_FLUSH;
  bool bCut = ioctl(iDir, SHUTDOWN_IOCTL, &uFlags) == 0;
  int iError = errno;
  close(iDir);
  errno = iError;
  return bCut;
}

// Runs the converter on the collection in root and cuts the power at the
// moment; "" when it was cut, else why not.
std::string RunAndCut(const std::string& root, const std::string& mountDir, CutMoment eMoment) {
  int iWatch = inotify_init1(IN_CLOEXEC);
  std::uint32_t uMask = eMoment == CUT_AT_TEMP_CREATED ? IN_CREATE : IN_MOVED_FROM;
  if (eMoment != CUT_AFTER_THE_RUN && (iWatch < 0 || inotify_add_watch(iWatch, root.c_str(), uMask) < 0)) {
    return "no inotify watch";
  }
  pid_t pid = StartConverter(root);
  if (pid < 0) return "the converter could not be started";
  std::string whyNot;
  if (eMoment == CUT_AFTER_THE_RUN) {
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    sleep(SECONDS_AFTER_THE_RUN);
    if (!CutThePower(mountDir)) whyNot = std::string("the shutdown failed: ") + std::strerror(errno);
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) whyNot = "the run before the cut failed";
  } else if (!AwaitMoment(iWatch, uMask, pid)) {
    whyNot = "the converter ended before the document's replacement";
  } else {
    if (!CutThePower(mountDir)) whyNot = std::string("the shutdown failed: ") + std::strerror(errno);
    // It goes on against a file system that fails every call, and ends.
    waitpid(pid, nullptr, 0);
  }
  if (iWatch >= 0) close(iWatch);
  return whyNot;
}

// What the collection must show after the cut, checked against the files
// planned and the names that the tunes take. The document's temporary file
// may hold either text of it: only the document itself counts.
void ExpectEachFileWholeUnderOneName(const SampleCollection& sample, const std::map<std::string, std::string>& mapNew,
                                     const std::map<std::string, std::string>& mapTree, bool bRunEnded) {
  std::map<std::string, std::vector<std::string>> mapPlaces;  // bytes -> paths holding them
  for (const auto& entry : mapTree) {
    if (entry.first != TEMP_FILE && entry.first != ERROR_LOG) mapPlaces[entry.second].push_back(entry.first);
  }
  std::map<std::string, bool> mapPlanned;  // bytes -> seen
  int iMoved = 0, iTunes = 0;
  bool bNewDocument = false;
  for (const SampleFile& file : sample.vFiles) {
    SCOPED_TRACE(file.strDir + "/" + file.strName);
    std::vector<std::string> vPlaces = mapPlaces[file.strBytes];
    mapPlanned[file.strBytes] = true;
    if (IsDocument(file)) {
      std::vector<std::string> vNew = mapPlaces[RewrittenDocument(file.strBytes)];
      mapPlanned[RewrittenDocument(file.strBytes)] = true;
      vPlaces.insert(vPlaces.end(), vNew.begin(), vNew.end());
      bNewDocument = !vNew.empty();
    }
    ASSERT_EQ(1u, vPlaces.size()) << (vPlaces.empty() ? "lost" : "under two names: " + vPlaces[0] + ", " + vPlaces[1]);
    std::string name = NameOf(vPlaces[0]);
    auto it = mapNew.find(file.strBytes);
    std::string new_path = it == mapNew.end() ? "" : it->second;
    EXPECT_TRUE(name == file.strName || name == new_path)
        << vPlaces[0] << " is neither " << file.strName << " nor " << new_path;
    iTunes += !new_path.empty();
    iMoved += !new_path.empty() && name == new_path;
  }
  std::printf("[          ] %d of %d tunes under their new names, the document with its %s text\n", iMoved, iTunes,
              bNewDocument ? "new" : "old");
  for (const auto& entry : mapTree) {
    std::string name = NameOf(entry.first);
    // The log goes to the disk as the run ends: a cut before may find it empty.
    if (name == ERROR_LOG && !bRunEnded) continue;
    bool bKnown = name == TEMP_FILE || name == ERROR_LOG || mapPlanned.count(entry.second);
    EXPECT_TRUE(bKnown) << "unexpected: " << entry.first;
    EXPECT_FALSE(entry.second.empty()) << "empty: " << entry.first;
  }
}

TEST(PowerCut, EveryTuneWholeUnderOneNameAndTheDocumentWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  const SampleCollection sample = PlanSampleCollection(CUT_TUNES, CUT_SEED);
  const std::map<std::string, std::string> mapNew = NewNames(sample);
  ASSERT_GE(mapNew.size(), static_cast<std::size_t>(CUT_TUNES));
  const struct {
    CutMoment eMoment;
    const char* szWhat;
  } CUTS[] = {
      {CUT_AFTER_THE_RUN, "cut a few seconds after the run"},
      {CUT_AT_TEMP_CREATED, "cut when the document's temporary file appeared"},
      {CUT_AT_TEMP_RENAMED, "cut when the document was replaced"},
  };
  for (const auto& cut : CUTS) {
    SCOPED_TRACE(cut.szWhat);
    MountedImage image(IMAGE_EXT4, IMAGE_MEGABYTES);
    if (!image.why().empty()) GTEST_SKIP() << "no ext4 image could be mounted: " << image.why();
    const std::string root = image.dir() + "/chiptree";
    ASSERT_TRUE(WriteSampleCollection(root, sample));
    // The collection lies on the disk before the run, as an installed one does.
    sync();

    std::string whyNot = RunAndCut(root, image.dir(), cut.eMoment);
    if (whyNot.find("the shutdown failed") == 0) GTEST_SKIP() << whyNot;
    ASSERT_EQ("", whyNot);
    ASSERT_TRUE(image.Unmount()) << image.why();
    ASSERT_TRUE(image.Mount()) << image.why();

    std::map<std::string, std::string> mapTree = Snapshot(root);
    ExpectEachFileWholeUnderOneName(sample, mapNew, mapTree, cut.eMoment == CUT_AFTER_THE_RUN);
    if (cut.eMoment == CUT_AFTER_THE_RUN) {
      EXPECT_EQ(1u, mapTree.count(ERROR_LOG)) << "the sample has tunes sharing a name";
    }
  }
}

#endif

}  // namespace
