// The floor that the converter's file pass is measured against, run by hand:
//   floor_bench [--jobs N] [--window W] [--ahead-ms T] DIR
// Walks the tree below DIR, reads the header of every regular file whose name
// ends in .DAT or .dat and renames it, without replacing anything, to its
// title with ".sid". Nothing else: no letter-case rule, no log, no console.
//
// --jobs 1 (the default) does one thing at a time, in one thread. With N > 1
// the header reads overlap: a reader thread lists each directory once and
// runs ahead of the renames, N threads keep up to N reads (open, read, close)
// in flight, and the main thread still renames one by one in listing order,
// from that listing. At most W tunes (default 1024) are listed ahead of the
// last rename, so memory and open directories stay bounded; and no more than
// the renames of the last T ms (default 500; 0: no such bound), but at least
// N: a share forgets what it listed after a while (a FUSE mount after a
// second), and a rename long after the listing costs one more lookup.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t HEADER_SIZE = 54;
constexpr std::size_t TITLE_OFFSET = 22;
constexpr std::size_t TITLE_SIZE = 32;
constexpr long MAX_JOBS = 256;
constexpr long MAX_WINDOW = 1000000;
constexpr long DEFAULT_WINDOW = 1024;
constexpr long MAX_AHEAD_MS = 3600000;
constexpr long DEFAULT_AHEAD_MS = 500;

using Clock = std::chrono::steady_clock;

bool IsTune(const char* szName) {
  std::size_t uLen = std::strlen(szName);
  return uLen > 4 && (std::strcmp(szName + uLen - 4, ".DAT") == 0 || std::strcmp(szName + uLen - 4, ".dat") == 0);
}

// nRead is what read() returned for the first HEADER_SIZE bytes.
void RenameFromHeader(int iDir, const char* szName, const char* acHeader, ssize_t nRead) {
  if (nRead < static_cast<ssize_t>(HEADER_SIZE) || std::memcmp(acHeader, "PSID", 4) != 0) return;
  std::string szNew(acHeader + TITLE_OFFSET, strnlen(acHeader + TITLE_OFFSET, TITLE_SIZE));
  for (char& c : szNew) {
    if (c == ' ') c = '_';
  }
  szNew += ".sid";
  renameat2(iDir, szName, iDir, szNew.c_str(), RENAME_NOREPLACE);
}

ssize_t ReadHeader(int iDir, const char* szName, char* acHeader) {
  int iFile = openat(iDir, szName, O_RDONLY | O_CLOEXEC);
  if (iFile < 0) return -1;
  ssize_t nRead = read(iFile, acHeader, HEADER_SIZE);
  close(iFile);
  return nRead;
}

// The entries of one directory, hidden ones left out, in listing order.
struct Listing {
  std::vector<std::string> vNames;
  std::vector<unsigned char> vTypes;
};

bool ListDirectory(int iDir, Listing& listing) {
  DIR* pDir = fdopendir(dup(iDir));
  if (!pDir) return false;
  while (dirent* pEntry = readdir(pDir)) {
    if (pEntry->d_name[0] == '.') continue;
    listing.vNames.push_back(pEntry->d_name);
    listing.vTypes.push_back(pEntry->d_type);
  }
  closedir(pDir);
  return true;
}

int OpenSubdirectory(int iDir, const std::string& szName) {
  return openat(iDir, szName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// ---- One at a time -------------------------------------------------------------

void Walk(int iDir) {
  Listing listing;
  if (!ListDirectory(iDir, listing)) return;
  for (std::size_t i = 0; i < listing.vNames.size(); ++i) {
    const char* szName = listing.vNames[i].c_str();
    if (listing.vTypes[i] == DT_DIR) {
      int iSub = OpenSubdirectory(iDir, listing.vNames[i]);
      if (iSub < 0) continue;
      Walk(iSub);
      close(iSub);
    } else if (listing.vTypes[i] == DT_REG && IsTune(szName)) {
      char acHeader[HEADER_SIZE] = {};
      RenameFromHeader(iDir, szName, acHeader, ReadHeader(iDir, szName, acHeader));
    }
  }
}

// ---- Overlapped ----------------------------------------------------------------

// A directory the reader opened; it stays open until its last tune is renamed.
struct OpenDirectory {
  explicit OpenDirectory(int iFdIn) : iFd(iFdIn) {}
  ~OpenDirectory() { close(iFd); }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  int iFd;
};

// One tune between its listing and its rename.
struct Slot {
  std::shared_ptr<OpenDirectory> pDir;
  std::string szName;
  char acHeader[HEADER_SIZE] = {};
  ssize_t nRead = -1;
  bool bRead = false;
};

// Tune number i lives in slot i % window. uRenamed <= uReadStarted <= uListed,
// and uListed - uRenamed <= window, so a slot is reused only after its rename.
// Waking a thread costs more than a warm read: the reader sleeps until a
// quarter of the window is free, and the main thread reads the next header
// itself when no worker has started it.
class Pipeline {
 public:
  Pipeline(std::size_t uWindow, Clock::duration aheadIn, std::size_t uMinAheadIn)
      : vSlots(uWindow),
        uRefill(uWindow - std::max<std::size_t>(1, uWindow / 4)),
        ahead(aheadIn),
        uMinAhead(uMinAheadIn) {}

  // Reader: waits while the window is full, or while the tunes listed ahead
  // would take longer than the time ahead to rename.
  void Add(const std::shared_ptr<OpenDirectory>& pDir, const std::string& szName) {
    std::unique_lock<std::mutex> lock(mutex);
    if (uListed - uRenamed == vSlots.size()) {
      cvWork.notify_all();
      cvSpace.wait(lock, [&] { return uListed - uRenamed <= uRefill; });
    }
    while (TooFarAhead()) {
      cvWork.notify_all();
      bWaitsForRename = true;
      cvSpace.wait(lock);
      bWaitsForRename = false;
    }
    Slot& slot = vSlots[uListed % vSlots.size()];
    slot.pDir = pDir;
    slot.szName = szName;
    ++uListed;
  }

  // Reader: before it waits for the disk, and when a directory's tunes are
  // listed, it wakes the workers once for all the tunes listed meanwhile.
  void WakeWorkers() {
    std::lock_guard<std::mutex> lock(mutex);
    cvWork.notify_all();
  }

  void FinishListing() {
    std::lock_guard<std::mutex> lock(mutex);
    bListed = true;
    cvWork.notify_all();
    cvRead.notify_all();
  }

  // Worker: reads headers until the listing is done and every tune taken.
  void ReadHeaders() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      cvWork.wait(lock, [&] { return uReadStarted < uListed || bListed; });
      if (uReadStarted == uListed) return;
      ReadOne(lock);
    }
  }

  // Main thread: renames in listing order until the last tune.
  void RenameAll() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (uReadStarted == uRenamed && uRenamed < uListed) ReadOne(lock);
      cvRead.wait(lock, [&] { return NextRead() || (bListed && uRenamed == uListed); });
      if (uRenamed == uListed) return;
      Slot& slot = vSlots[uRenamed % vSlots.size()];
      std::shared_ptr<OpenDirectory> pDir = std::move(slot.pDir);
      std::string szName = std::move(slot.szName);
      char acHeader[HEADER_SIZE];
      std::memcpy(acHeader, slot.acHeader, HEADER_SIZE);
      ssize_t nRead = slot.nRead;
      slot.bRead = false;
      ++uRenamed;
      TimeRename();
      if (uListed - uRenamed == uRefill || bWaitsForRename) cvSpace.notify_one();
      lock.unlock();
      RenameFromHeader(pDir->iFd, szName.c_str(), acHeader, nRead);
      pDir.reset();  // may close the directory: outside the lock
      lock.lock();
    }
  }

 private:
  // Takes the next listed tune and reads its header outside the lock; no
  // one else touches the slot until bRead is set.
  void ReadOne(std::unique_lock<std::mutex>& lock) {
    std::size_t uIndex = uReadStarted++;
    Slot& slot = vSlots[uIndex % vSlots.size()];
    lock.unlock();
    slot.nRead = ReadHeader(slot.pDir->iFd, slot.szName.c_str(), slot.acHeader);
    lock.lock();
    slot.bRead = true;
    if (uIndex == uRenamed) cvRead.notify_one();  // the main thread waits for no other
  }

  bool NextRead() const { return uRenamed < uListed && vSlots[uRenamed % vSlots.size()].bRead; }

  // The time between two renames, averaged over the last few.
  void TimeRename() {
    Clock::time_point tNow = Clock::now();
    if (uRenamed > 1) renameGap += (tNow - tLastRename) / 8 - renameGap / 8;
    tLastRename = tNow;
  }

  bool TooFarAhead() const {
    std::size_t uAhead = uListed - uRenamed;
    return ahead.count() > 0 && uAhead >= uMinAhead && renameGap * static_cast<long>(uAhead) > ahead;
  }

  std::vector<Slot> vSlots;
  std::size_t uRefill;    // the fill at which a waiting reader goes on
  Clock::duration ahead;  // how long the tunes listed ahead may take to rename
  std::size_t uMinAhead;  // tunes listed ahead that the time never refuses
  Clock::duration renameGap = Clock::duration::zero();
  Clock::time_point tLastRename;
  std::mutex mutex;
  std::condition_variable cvSpace;  // the reader waits for room in the window
  std::condition_variable cvWork;   // the workers wait for a listed tune
  std::condition_variable cvRead;   // the main thread waits for the next tune's header
  std::size_t uListed = 0;
  std::size_t uReadStarted = 0;
  std::size_t uRenamed = 0;
  bool bListed = false;
  bool bWaitsForRename = false;  // the reader waits for the next rename
};

// The same order as Walk: a subdirectory's tunes come where it is listed.
void ListTree(const std::shared_ptr<OpenDirectory>& pDir, Pipeline& pipeline) {
  Listing listing;
  if (!ListDirectory(pDir->iFd, listing)) return;
  for (std::size_t i = 0; i < listing.vNames.size(); ++i) {
    if (listing.vTypes[i] == DT_DIR) {
      pipeline.WakeWorkers();
      int iSub = OpenSubdirectory(pDir->iFd, listing.vNames[i]);
      if (iSub < 0) continue;
      ListTree(std::make_shared<OpenDirectory>(iSub), pipeline);
    } else if (listing.vTypes[i] == DT_REG && IsTune(listing.vNames[i].c_str())) {
      pipeline.Add(pDir, listing.vNames[i]);
    }
  }
  pipeline.WakeWorkers();
}

void WalkOverlapped(int iTop, long lJobs, long lWindow, long lAheadMs) {
  Pipeline pipeline(static_cast<std::size_t>(lWindow), std::chrono::milliseconds(lAheadMs),
                    static_cast<std::size_t>(lJobs));
  std::shared_ptr<OpenDirectory> pTop = std::make_shared<OpenDirectory>(iTop);
  std::thread reader([&] {
    ListTree(pTop, pipeline);
    pipeline.FinishListing();
  });
  std::vector<std::thread> vWorkers;
  for (long i = 0; i < lJobs; ++i) vWorkers.emplace_back([&] { pipeline.ReadHeaders(); });
  pipeline.RenameAll();
  reader.join();
  for (std::thread& worker : vWorkers) worker.join();
}

// ---- Command line --------------------------------------------------------------

int Usage() {
  std::fprintf(stderr, "usage: floor_bench [--jobs N] [--window W] [--ahead-ms T] DIR\n");
  return 2;
}

// A whole number from lMin to lMax, or -1.
long Number(const char* szText, long lMin, long lMax) {
  char* pEnd = nullptr;
  long lValue = std::strtol(szText, &pEnd, 10);
  return (*szText && *pEnd == '\0' && lValue >= lMin && lValue <= lMax) ? lValue : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long lJobs = 1;
  long lWindow = DEFAULT_WINDOW;
  long lAheadMs = DEFAULT_AHEAD_MS;
  int iArg = 1;
  for (; iArg + 1 < argc && argv[iArg][0] == '-'; iArg += 2) {
    if (std::strcmp(argv[iArg], "--jobs") == 0) {
      lJobs = Number(argv[iArg + 1], 1, MAX_JOBS);
    } else if (std::strcmp(argv[iArg], "--window") == 0) {
      lWindow = Number(argv[iArg + 1], 1, MAX_WINDOW);
    } else if (std::strcmp(argv[iArg], "--ahead-ms") == 0) {
      lAheadMs = Number(argv[iArg + 1], 0, MAX_AHEAD_MS);
    } else {
      return Usage();
    }
    if (lJobs < 0 || lWindow < 0 || lAheadMs < 0) return Usage();
  }
  if (iArg + 1 != argc) return Usage();
  int iDir = open(argv[iArg], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (iDir < 0) return 1;
  if (lJobs == 1) {
    Walk(iDir);
    close(iDir);
  } else {
    WalkOverlapped(iDir, lJobs, lWindow, lAheadMs);  // closes iDir when done
  }
  return 0;
}
