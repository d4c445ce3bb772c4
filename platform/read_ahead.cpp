// A reader that runs ahead of the walk, so that the waiting for the disk or
// the network overlaps: one thread lists the directories in the order the
// walk will visit them (depth first, each directory's entries in its own
// order, real directories only), and a pool of threads opens each regular
// file, reads its start and closes it. The walk adopts each listing and
// takes each result in its turn; it alone decides, moves and prints.
//
// The reader stays a bounded way ahead: at most a window of files that the
// walk has not reached, no more than the walk takes in a while (a share
// forgets what it told long ago), and a bounded count of directories (each
// holds an open handle). It only lists, opens and reads: it never changes
// the tree.
//
// Nothing waits for it forever: when the walk takes another road than the
// reader's, the reader stops and the walk goes on by itself; and once the run
// is interrupted, the walk waits for no read, and the reader is left to end
// by itself whatever it is blocked in.

#include "platform/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/layer.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "platform/tree_walk.h"

namespace {

using Clock = std::chrono::steady_clock;

// Directories listed ahead of the walk: each holds an open handle.
constexpr std::size_t DIRECTORY_WINDOW = 64;
// Handles of the run's own besides: the standard ones, the log, the map, a file moved.
constexpr std::size_t RESERVED_HANDLES = 16;
// Longer than a read from the cache ever takes, shorter than one from a disk.
constexpr auto SLOW_READ = std::chrono::microseconds(50);
// Workers while reads come from memory, where more would only wait for each other.
constexpr int FAST_WORKERS = 2;
// How soon a walk that waits notices an interruption.
constexpr auto INTERRUPTION_CHECK = std::chrono::milliseconds(50);
// How long an interrupted run gives the reader's threads to end.
constexpr auto LAST_WAIT = std::chrono::milliseconds(100);

enum FileState { FILE_QUEUED, FILE_STARTED, FILE_DONE, FILE_GIVEN };

// The start of one file, from its queueing to the walk's taking it.
struct FileAhead {
  std::uint32_t uEntry = 0;
  std::size_t uSeq = 0;  // files queued before it
  FileState eState = FILE_QUEUED;
  bool bOpened = false;
  std::error_code error;  // why it could not be opened, or read
  long lRead = -1;
  char acBytes[FILE_START_MAX] = {};
};

}  // namespace

// One directory as the reader listed it. What the listing found never
// changes once it is handed on; the files' results change under the lock.
struct AheadDirectory {
  explicit AheadDirectory(FileSystem& fs_) : fs(fs_) {}
  ~AheadDirectory() { fs.CloseDir(dir); }
  FileSystem& fs;  // the one that opened the handle
  std::string strPath;
  DirHandle dir;
  std::error_code error;  // why it could not be opened or listed
  bool bOpened = true;
  // Its entries, shared with the walk's listing once it is handed on.
  std::shared_ptr<NameList> pNames = std::make_shared<NameList>();
  std::vector<std::string> vUnreadable;
  std::size_t uSeq = 0;  // files queued before it
  // The files queued and not yet let go, in the order of their entries:
  // what the walk has taken goes, so they are bounded by the window, not by
  // the directory's size. A file a worker reads stays until it is read.
  std::deque<FileAhead> dqFiles;  // under the lock
  bool bQueuedAll = false;        // under the lock
};

namespace {

using DirectoryPtr = std::shared_ptr<AheadDirectory>;

struct Job {
  DirectoryPtr pDir;
  std::uint32_t uEntry;
};

void ReadStart(FileSystem& fs, const DirHandle& dir, const char* szName, std::size_t uCount, FileAhead& file) {
  int iFile = -1;
  file.error = fs.OpenRead(dir, szName, iFile);
  file.bOpened = !file.error;
  if (file.error) return;
  std::size_t uRead = 0;
  file.error = fs.Read(iFile, file.acBytes, uCount, uRead);
  file.lRead = file.error ? -1 : static_cast<long>(uRead);
  fs.Close(iFile);
}

// What the walk got when it asked for a file's start.
enum FileTaken {
  FILE_TAKEN,     // read, by a worker or by the walk itself
  FILE_NOT_HERE,  // not prepared: the walk reads it itself
  FILE_OFF_ROAD,  // the walk left the reader's road: the reader must stop
};

}  // namespace

class ReadAhead {
 public:
  ReadAhead(FileSystem& fs, const ReadAheadSettings& settings, std::size_t uPathLimit)
      : fs_(fs), settings_(settings), uPathLimit_(uPathLimit) {}

  // False when the system gives no more threads (a limit of processes, say):
  // those started stop again, and the walk does everything itself.
  bool Launch(const char* szTop) {
    std::string strTop = szTop;
    try {
      Starting();
      reader_ = std::thread([this, strTop] {
        KeepInterruptionsFromThisThread();
        ListAll(strTop);
        Ended();
      });
      // The rest only once reads wait for a device or a network: a thread
      // costs a few system calls and a stack.
      std::lock_guard<std::mutex> lock(mutex_);
      for (int i = 0; i < std::min(FAST_WORKERS, settings_.iJobs); ++i) StartWorker();
    } catch (const std::system_error&) {
      Ended();  // the one that did not start
      Stop();
      return false;
    }
    return true;
  }

  // False when an interrupted run left threads that are still blocked in
  // the system: they end by themselves, and this object must outlive them.
  bool Stop() {
    std::deque<DirectoryPtr> dqListed;
    std::deque<Job> dqQueued;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      bStop_ = true;
      dqListed.swap(dqDirs_);
      dqQueued.swap(dqJobs_);
      cvSpace_.notify_all();
      cvWork_.notify_all();
      cvWalk_.notify_all();
      if (Interrupted() && !cvEnded_.wait_for(lock, LAST_WAIT, [&] { return iRunning_ == 0; })) {
        if (reader_.joinable()) reader_.detach();
        for (std::thread& worker : vWorkers_) worker.detach();
        vWorkers_.clear();
        return false;
      }
    }
    if (reader_.joinable()) reader_.join();
    for (std::thread& worker : vWorkers_) worker.join();
    vWorkers_.clear();
    return true;
  }

  // The walk: the next directory the reader listed, when it is this one.
  DirectoryPtr TakeDirectory(const char* szPath) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (dqDirs_.empty() && !bStop_ && !bListedAll_ && !Interrupted()) {
      PassAllQueued();
      WaitForReader(lock, &dqDirs_);
    }
    if (bStop_ || dqDirs_.empty() || Interrupted()) return nullptr;
    DirectoryPtr pDir = dqDirs_.front();
    if (pDir->strPath != szPath) return nullptr;  // the caller stops the reader
    dqDirs_.pop_front();
    Pass(pDir->uSeq);
    WakeReader();
    return pDir;
  }

  std::size_t StartBytes() const { return settings_.uStartBytes; }

  // The walk: the result of one file, read by a worker or here.
  FileTaken TakeFile(AheadDirectory& dir, std::uint32_t uEntry, FileAhead& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!FileOf(dir, uEntry) && !dir.bQueuedAll && !bStop_) {
      // The reader queues a file only once it has listed every directory
      // before it: one listed and not taken was left out by the walk, and
      // the reader may be waiting for it to be taken.
      if (!dqDirs_.empty()) return FILE_OFF_ROAD;
      if (Interrupted()) return FILE_NOT_HERE;
      PassAllQueued();
      WaitForReader(lock, &dqDirs_);
    }
    FileAhead* pFile = FileOf(dir, uEntry);
    if (!pFile || pFile->eState == FILE_GIVEN) return FILE_NOT_HERE;
    if (pFile->eState == FILE_QUEUED) {
      // No worker has started it: reading it now costs no wait for one.
      pFile->eState = FILE_STARTED;
      lock.unlock();
      Clock::duration took = TimedRead(dir.dir, dir.pNames->Name(uEntry), *pFile);
      lock.lock();
      TimeRead(took);
      pFile->eState = FILE_DONE;
    }
    while (pFile->eState != FILE_DONE) {
      if (Interrupted()) return FILE_NOT_HERE;  // that read may never end
      WaitForReader(lock, pFile);
    }
    out = *pFile;
    Pass(pFile->uSeq + 1);
    pFile->eState = FILE_GIVEN;
    LetGo(dir, uEntry);
    TimeTake();
    WakeReader();
    return FILE_TAKEN;
  }

 private:
  // ---- The reader thread ----

  void ListAll(const std::string& strTop) {
    auto pTop = std::make_shared<AheadDirectory>(fs_);
    pTop->strPath = strTop;
    pTop->error = fs_.OpenStart(strTop, pTop->dir);
    pTop->bOpened = !pTop->error;
    ListTree(pTop);
    std::lock_guard<std::mutex> lock(mutex_);
    bListedAll_ = true;
    cvWalk_.notify_all();
    cvWork_.notify_all();
  }

  // Lists one directory, hands it on, then queues its files and lists its
  // directories in the order of its entries, as the walk visits them.
  void ListTree(const DirectoryPtr& pDir) {
    if (!pDir->error) {
      EntryCollector<NameList> collector(*pDir->pNames, pDir->vUnreadable);
      pDir->error = fs_.List(pDir->dir, collector);
    }
    NameList& names = *pDir->pNames;
    if (pDir->error) {
      names.Clear();
      pDir->vUnreadable.clear();
    }
    // Before it is handed on: from then on the names are only read. A kind
    // that cannot be read stays unknown, for the walk to find out the cause.
    for (std::uint32_t u = 0; u < names.Count(); ++u) {
      NodeKind eKind = names.Kind(u);
      if (eKind == NODE_UNKNOWN && !fs_.KindOf(pDir->dir, names.Name(u), eKind)) names.SetKind(u, eKind);
    }
    if (!Publish(pDir)) return;
    for (std::uint32_t u = 0; u < names.Count(); ++u) {
      const char* szName = names.Name(u);
      if (!WalkReaches(pDir->strPath.size(), std::strlen(szName), uPathLimit_)) continue;
      WalkStep eStep = WalkStepOf(EntryKindOf(names.Kind(u)));
      if (eStep == WALK_OFFER && !Queue(pDir, u)) return;
      if (eStep == WALK_INTO && !ListChild(pDir, szName)) return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pDir->bQueuedAll = true;
    WakeWalk(&dqDirs_);
    WakeWorkers();
  }

  // False when the reader is to stop.
  bool ListChild(const DirectoryPtr& pParent, const char* szName) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      WakeWorkers();  // for the files queued so far, while this directory is read
    }
    auto pChild = std::make_shared<AheadDirectory>(fs_);
    pChild->strPath = pParent->strPath + PLATFORM_SEPARATOR + szName;
    pChild->error = fs_.OpenDir(pParent->dir, szName, pChild->dir);
    pChild->bOpened = !pChild->error;
    ListTree(pChild);
    std::lock_guard<std::mutex> lock(mutex_);
    return !bStop_;
  }

  bool Publish(const DirectoryPtr& pDir) {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitForWalk(lock, WAIT_DIRECTORIES);
    if (bStop_) return false;
    pDir->uSeq = uQueued_;
    dqDirs_.push_back(pDir);
    WakeWalk(&dqDirs_);
    return true;
  }

  bool Queue(const DirectoryPtr& pDir, std::uint32_t uEntry) {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitForWalk(lock, WAIT_FILES);
    if (bStop_) return false;
    pDir->dqFiles.emplace_back();
    FileAhead& file = pDir->dqFiles.back();
    file.uEntry = uEntry;
    file.uSeq = uQueued_++;
    dqJobs_.push_back({pDir, uEntry});
    WakeWalk(&dqDirs_);
    return true;
  }

  // Under the lock; a thread the system refuses ends the growth, not the run.
  void MoreWorkers() {
    try {
      while (!bStop_ && static_cast<int>(vWorkers_.size()) < WantedWorkers()) StartWorker();
    } catch (const std::system_error&) {
      --iRunning_;
      iMostWorkers_ = static_cast<int>(vWorkers_.size());
    }
  }

  // Under the lock.
  void StartWorker() {
    ++iRunning_;
    vWorkers_.emplace_back([this] {
      KeepInterruptionsFromThisThread();
      ReadFiles();
      Ended();
    });
  }

  // ---- Who waits for whom, under the lock ----
  // Waking a thread costs more than a warm read: no more workers are awake
  // than the reads' time asks for, the reader is woken when a quarter of
  // its room is free again, the walk only for what it waits for; and the
  // walk reads itself what no worker has started.

  enum ReaderWait { WAIT_NONE, WAIT_DIRECTORIES, WAIT_FILES };

  bool ReaderMayGoOn(ReaderWait eWait, bool bWaited) const {
    if (eWait == WAIT_DIRECTORIES) return dqDirs_.size() < (bWaited ? DIRECTORY_WINDOW * 3 / 4 : DIRECTORY_WINDOW);
    std::size_t uRoom = bWaited ? settings_.uWindow - settings_.uWindow / 4 : settings_.uWindow;
    return uQueued_ - uPassed_ < std::max<std::size_t>(uRoom, 1) && !TooFarAhead();
  }

  // The reader waits until the walk comes nearer, or the run stops.
  void WaitForWalk(std::unique_lock<std::mutex>& lock, ReaderWait eWait) {
    if (bStop_ || ReaderMayGoOn(eWait, false)) return;
    WakeWorkers();  // for what is queued, before the reader sleeps
    eReaderWaits_ = eWait;
    while (!bStop_ && !ReaderMayGoOn(eWait, true)) cvSpace_.wait(lock);
    eReaderWaits_ = WAIT_NONE;
  }

  void WakeReader() {
    if (eReaderWaits_ != WAIT_NONE && ReaderMayGoOn(eReaderWaits_, true)) cvSpace_.notify_one();
  }

  // pAwaited: the file whose read the walk waits for, or &dqDirs_ for the
  // reader. Never long: the walk looks for an interruption between two waits.
  void WaitForReader(std::unique_lock<std::mutex>& lock, const void* pAwaited) {
    pWalkAwaits_ = pAwaited;
    cvWalk_.wait_for(lock, INTERRUPTION_CHECK);
    pWalkAwaits_ = nullptr;
  }

  void Starting() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++iRunning_;
  }

  void Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    --iRunning_;
    cvEnded_.notify_all();
  }

  void WakeWalk(const void* pDone) {
    if (pWalkAwaits_ == pDone) cvWalk_.notify_one();
  }

  // A read that waits for a device or a network takes a hundred times what
  // a read from the cache takes: those get every worker, these two, whose
  // wakeups would otherwise cost more than the reads themselves.
  int WantedWorkers() const {
    if (readTime_ >= SLOW_READ) return std::min(settings_.iJobs, iMostWorkers_);
    return std::min(FAST_WORKERS, settings_.iJobs);
  }

  bool WorkerMayRead() const { return !dqJobs_.empty() && iAwake_ <= WantedWorkers(); }
  bool WorkersMayEnd() const { return bStop_ || (bListedAll_ && dqJobs_.empty()); }

  void WakeWorkers() {
    int iWake = std::min<int>(iIdle_, WantedWorkers() - iAwake_);
    if (dqJobs_.empty()) return;
    for (int i = 0; i < iWake; ++i) cvWork_.notify_one();
  }

  // ---- The workers ----

  void ReadFiles() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++iAwake_;
    for (;;) {
      if (!WorkerMayRead()) {
        if (WorkersMayEnd()) break;
        --iAwake_;
        ++iIdle_;
        cvWork_.wait(lock, [&] { return WorkersMayEnd() || (!dqJobs_.empty() && iAwake_ < WantedWorkers()); });
        --iIdle_;
        ++iAwake_;
        continue;
      }
      Job job = std::move(dqJobs_.front());
      dqJobs_.pop_front();
      if (WorkersMayEnd()) cvWork_.notify_all();  // the last file: the idle workers may end
      FileAhead* pFile = FileOf(*job.pDir, job.uEntry);
      if (!pFile || pFile->eState != FILE_QUEUED) continue;
      pFile->eState = FILE_STARTED;
      WakeWorkers();  // for the files behind this one, when more reads are wanted
      lock.unlock();
      Clock::duration took = TimedRead(job.pDir->dir, job.pDir->pNames->Name(job.uEntry), *pFile);
      lock.lock();
      TimeRead(took);
      pFile->eState = FILE_DONE;
      WakeWalk(pFile);
      lock.unlock();
      job.pDir.reset();  // may close the directory: outside the lock
      lock.lock();
    }
    --iAwake_;
  }

  Clock::duration TimedRead(const DirHandle& dir, const char* szName, FileAhead& file) const {
    Clock::time_point tStart = Clock::now();
    ReadStart(fs_, dir, szName, settings_.uStartBytes, file);
    return Clock::now() - tStart;
  }

  // ---- The window, under the lock ----

  static FileAhead* FileOf(AheadDirectory& dir, std::uint32_t uEntry) {
    auto it = std::lower_bound(dir.dqFiles.begin(), dir.dqFiles.end(), uEntry,
                               [](const FileAhead& file, std::uint32_t u) { return file.uEntry < u; });
    return it != dir.dqFiles.end() && it->uEntry == uEntry ? &*it : nullptr;
  }

  // Lets go of the files up to this one, but for one a worker still reads:
  // the walk takes them in order, and left out those before it.
  static void LetGo(AheadDirectory& dir, std::uint32_t uEntry) {
    std::deque<FileAhead>& dq = dir.dqFiles;
    while (!dq.empty() && dq.front().uEntry <= uEntry && dq.front().eState != FILE_STARTED) dq.pop_front();
  }

  void Pass(std::size_t uSeq) { uPassed_ = std::max(uPassed_, uSeq); }
  // The walk waits for something not queued yet: everything queued lies before it.
  void PassAllQueued() {
    Pass(uQueued_);
    WakeReader();
  }

  // The time between two files the walk takes, averaged over the last few.
  void TimeTake() {
    Clock::time_point tNow = Clock::now();
    if (uTaken_++ > 0) takeGap_ += (tNow - tLastTake_) / 8 - takeGap_ / 8;
    tLastTake_ = tNow;
  }

  // The time of one read, averaged over the last few.
  void TimeRead(Clock::duration took) {
    readTime_ = uReadsTimed_++ == 0 ? took : readTime_ + took / 8 - readTime_ / 8;
    if (static_cast<int>(vWorkers_.size()) < WantedWorkers()) MoreWorkers();
  }

  bool TooFarAhead() const {
    std::size_t uAhead = uQueued_ - uPassed_;
    auto ahead = std::chrono::milliseconds(settings_.iAheadMs);
    return settings_.iAheadMs > 0 && uAhead >= static_cast<std::size_t>(settings_.iJobs) &&
           takeGap_ * static_cast<long>(uAhead) > ahead;
  }

  FileSystem& fs_;  // the one the run works on, chosen before the reader starts
  ReadAheadSettings settings_;
  std::size_t uPathLimit_;
  std::thread reader_;
  std::vector<std::thread> vWorkers_;
  std::mutex mutex_;
  std::condition_variable cvSpace_;  // the reader waits for the walk to come nearer
  std::condition_variable cvWork_;   // the workers wait for files queued
  std::condition_variable cvWalk_;   // the walk waits for a directory or a file
  std::condition_variable cvEnded_;  // an interrupted run waits a moment for the threads to end
  int iRunning_ = 0;                 // threads started and not ended
  std::deque<DirectoryPtr> dqDirs_;  // listed, not adopted yet
  std::deque<Job> dqJobs_;           // queued, not started by a worker
  std::size_t uQueued_ = 0;
  std::size_t uPassed_ = 0;  // files the walk has reached
  std::size_t uTaken_ = 0;
  Clock::duration takeGap_ = Clock::duration::zero();
  Clock::time_point tLastTake_;
  Clock::duration readTime_ = Clock::duration::zero();
  std::size_t uReadsTimed_ = 0;
  bool bStop_ = false;
  bool bListedAll_ = false;
  const void* pWalkAwaits_ = nullptr;
  ReaderWait eReaderWaits_ = WAIT_NONE;
  int iIdle_ = 0;               // workers waiting for a file
  int iAwake_ = 0;              // workers reading or about to
  int iMostWorkers_ = INT_MAX;  // as many as the system gave, once it refused one
};

AheadReader::AheadReader() = default;

AheadReader::~AheadReader() = default;  // its owner ends it first, while what it reads through lives

void EndReader(AheadReader& reader) {
  if (!reader.pReader) return;
  if (reader.pReader->Stop()) {
    reader.pReader.reset();
    return;
  }
  // Its threads still use it, and the file system they read through: both
  // stay until the process ends, which an interrupted run is about to do.
  reader.pReader.release();
  reader.bLeftBehind = true;
}

namespace {

AheadReader& Reader() { return Memory().reader; }

}  // namespace

// ---- The public side ---------------------------------------------------------

void StartReadAhead(const char* szTop, const ReadAheadSettings& settings, std::size_t uPathLimit) {
  AheadReader& reader = Reader();
  EndReader(reader);
  // One thing at a time, in this thread.
  if (settings.iJobs <= 1 || settings.uStartBytes > FILE_START_MAX) return;
  // The walk holds a directory open a level, the reader its window, the
  // workers a file each: the deepest path names a directory every two characters.
  ReserveHandles(uPathLimit / 2 + DIRECTORY_WINDOW + static_cast<std::size_t>(settings.iJobs) + RESERVED_HANDLES);
  reader.pReader = std::make_unique<ReadAhead>(Fs(), settings, uPathLimit);
  if (!reader.pReader->Launch(szTop)) reader.pReader.reset();
}

void StopReadAhead() { EndReader(Reader()); }

// ---- The layer's side --------------------------------------------------------

AheadOutcome TakeListingAhead(const char* szPath, DirListing& listing, std::error_code& error) {
  AheadReader& reader = Reader();
  if (!reader.pReader) return AHEAD_NONE;
  DirectoryPtr pDir = reader.pReader->TakeDirectory(szPath);
  if (!pDir) {
    EndReader(reader);
    return AHEAD_NONE;
  }
  if (pDir->error) {
    error = pDir->error;
    return pDir->bOpened ? AHEAD_NOT_READ : AHEAD_NOT_OPENED;
  }
  listing.dir = pDir->dir;  // the reader's handle, closed with its directory
  listing.index.AddList(pDir->pNames);
  listing.vUnreadable = pDir->vUnreadable;
  listing.pAhead = std::move(pDir);
  return AHEAD_LISTED;
}

bool TakeFileAhead(DirListing& listing, std::uint32_t uEntry, void* pBuffer, std::size_t uCount, bool& bOpened,
                   long& lRead, std::error_code& error) {
  AheadReader& reader = Reader();
  if (!reader.pReader || !listing.pAhead || uCount != reader.pReader->StartBytes()) return false;
  FileAhead file;
  FileTaken eTaken = reader.pReader->TakeFile(*listing.pAhead, uEntry, file);
  if (eTaken == FILE_OFF_ROAD) EndReader(reader);
  if (eTaken != FILE_TAKEN) return false;
  bOpened = file.bOpened;
  error = file.error;
  lRead = file.lRead;
  if (lRead > 0) std::memcpy(pBuffer, file.acBytes, static_cast<std::size_t>(lRead));
  return true;
}
