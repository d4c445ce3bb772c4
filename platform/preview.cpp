// A file system that reads the disk and keeps every change in memory: a run
// through it sees the tree exactly as its own changes would leave it, while
// nothing on the disk changes. It holds only the changes, by the directory
// on the disk they belong to, never a copy of the tree. In a directory where
// the system finds names in any letter case (exFAT, vfat, NTFS, ext4 with
// case folding), so do the changes: a name moved away is gone in every
// letter case, as it is once the real run has moved it.

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
#include "platform/names.h"

namespace {

// Where an entry that this run moved lies on the disk.
struct Source {
  NodeKind eKind = NODE_MISSING;
  std::uint32_t uDir = 0;  // the directory on the disk, as numbered by the preview
  std::string strName;
};

// A name this run gave, as it spelled it, and where the entry lies on the disk.
struct Added {
  std::string strName;
  Source source;
};

// The changes of one directory. Names are kept by their key: the name
// itself, or its upper-cased form where the system ignores letter case there.
struct Changes {
  bool bFoldCase = false;
  std::unordered_set<std::string> setRemoved;  // names of the disk that are gone
  std::map<std::string, Added> mapAdded;       // names this run gave
  std::string Key(const std::string& strName) const { return bFoldCase ? AsciiUpperCased(strName) : strName; }
};

// Hands the disk's entries on, without those that are gone.
class WithoutRemoved : public ListSink {
 public:
  WithoutRemoved(ListSink& sink, const Changes& changes) : sink_(sink), changes_(changes) {}
  void Entry(const char* szName, NodeKind eKind) override {
    std::string strKey = changes_.Key(szName);
    if (!changes_.setRemoved.count(strKey) && !changes_.mapAdded.count(strKey)) sink_.Entry(szName, eKind);
  }
  void Unreadable(const std::string& strShown) override { sink_.Unreadable(strShown); }

 private:
  ListSink& sink_;
  const Changes& changes_;
};

enum FateKind { FATE_UNCHANGED, FATE_ADDED, FATE_REMOVED };

// What this run's changes did to one entry, copied out of them.
struct Fate {
  FateKind eFate = FATE_UNCHANGED;
  Source source;             // where an added entry lies on the disk
  std::string strSourceDir;  // the path of its directory there
};

class Preview : public FileSystem {
 public:
  explicit Preview(FileSystem& disk) : disk_(disk) {}

  bool ChangesTheDisk() const override { return false; }
  bool FoldsCase(const DirHandle& dir, const char* szName) override { return disk_.FoldsCase(dir, szName); }

  std::error_code OpenStart(const std::string& strStart, DirHandle& dir) override {
    return disk_.OpenStart(strStart, dir);
  }

  std::error_code OpenDir(const DirHandle& parent, const char* szName, DirHandle& dir) override {
    Fate fate = FateOf(parent, szName);
    if (fate.eFate == FATE_ADDED) {
      if (fate.source.eKind != NODE_DIR) return ErrnoError(ENOTDIR);
      std::error_code error = AtSource(fate, [&](const DirHandle& sourceDir, const char* szSource) {
        return disk_.OpenDir(sourceDir, szSource, dir);
      });
      dir.strPath = JoinedPath(parent.strPath, szName);  // where the run sees it; strDisk stays where it lies
      return error;
    }
    if (fate.eFate == FATE_REMOVED) return ErrnoError(ENOENT);
    return disk_.OpenDir(parent, szName, dir);
  }

  std::error_code Reopen(const DirHandle& dir, DirHandle& again) override { return disk_.Reopen(dir, again); }

  void CloseDir(DirHandle& dir) override { disk_.CloseDir(dir); }

  bool MayChange(const DirHandle& dir) override { return disk_.MayChange(dir); }

  std::error_code List(const DirHandle& dir, ListSink& sink) override {
    Changes changes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const Changes* pChanges = ChangesOf(dir);
      if (pChanges) changes = *pChanges;
    }
    if (changes.setRemoved.empty() && changes.mapAdded.empty()) return disk_.List(dir, sink);
    WithoutRemoved filter(sink, changes);
    std::error_code error = disk_.List(dir, filter);
    if (error) return error;
    for (const auto& added : changes.mapAdded) sink.Entry(added.second.strName.c_str(), added.second.source.eKind);
    return {};
  }

  std::error_code KindOf(const DirHandle& dir, const char* szName, NodeKind& eKind) override {
    Fate fate = FateOf(dir, szName);
    eKind = fate.eFate == FATE_ADDED ? fate.source.eKind : NODE_MISSING;
    if (fate.eFate != FATE_UNCHANGED) return {};
    return disk_.KindOf(dir, szName, eKind);
  }

  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override {
    return WhereItLies(dir, szName, [&](const DirHandle& diskDir, const char* szDisk) {
      return disk_.OpenRead(diskDir, szDisk, iFile);
    });
  }

  std::error_code CreateExclusive(const DirHandle&, const char*, bool, int&) override { return ErrnoError(EROFS); }

  std::error_code Rename(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo) override {
    return Move(from, szFrom, to, szTo, true);
  }

  std::error_code RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                  const char* szTo) override {
    return Move(from, szFrom, to, szTo, false);
  }

  std::error_code Remove(const DirHandle& dir, const char* szName) override {
    NodeKind eKind;
    if (std::error_code error = KindOf(dir, szName, eKind)) return error;
    if (eKind == NODE_MISSING) return ErrnoError(ENOENT);
    if (!disk_.MayChange(dir)) return ErrnoError(EACCES);
    bool bFoldCase = FoldsCaseWhereChanged(dir, szName);
    std::lock_guard<std::mutex> lock(mutex_);
    TakeOut(dir, szName, bFoldCase);
    return {};
  }

  std::error_code GetMode(const DirHandle& dir, const char* szName, int& iMode) override {
    return WhereItLies(dir, szName, [&](const DirHandle& diskDir, const char* szDisk) {
      return disk_.GetMode(diskDir, szDisk, iMode);
    });
  }

  std::error_code SetMode(const DirHandle& dir, const char* szName, int) override {
    NodeKind eKind;
    if (std::error_code error = KindOf(dir, szName, eKind)) return error;
    return eKind == NODE_FILE ? std::error_code() : ErrnoError(ENOENT);
  }

  // What the replacement needs is checked; the text itself goes nowhere.
  std::error_code ReplaceWithText(const DirHandle& tempDir, const char* szTemp, const DirHandle& dir,
                                  const char* szName, const std::string&) override {
    NodeKind eKind, eTemp;
    if (std::error_code error = KindOf(dir, szName, eKind)) return error;
    if (eKind != NODE_FILE) return ErrnoError(ENOENT);
    if (std::error_code error = KindOf(tempDir, szTemp, eTemp)) return error;
    if (eTemp != NODE_MISSING && eTemp != NODE_FILE) return ErrnoError(EEXIST);
    if (!disk_.MayChange(tempDir) || !disk_.MayChange(dir)) return ErrnoError(EACCES);
    return {};
  }

  std::error_code OpenOwnFile(const DirHandle&, const char*, int, int&) override { return ErrnoError(EROFS); }

  std::error_code SyncEntry(const DirHandle&, const char*) override { return {}; }

  std::error_code IdOfEntry(const DirHandle& dir, const char* szName, FileId& id) override {
    return WhereItLies(dir, szName, [&](const DirHandle& diskDir, const char* szDisk) {
      return disk_.IdOfEntry(diskDir, szDisk, id);
    });
  }

  // Only files opened for reading are open here; they are the disk's.
  std::error_code Read(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uRead) override {
    return disk_.Read(iFile, pBuffer, uCount, uRead);
  }
  std::error_code Write(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uWritten) override {
    return disk_.Write(iFile, pBuffer, uCount, uWritten);
  }
  std::error_code Skip(int iFile, long lCount) override { return disk_.Skip(iFile, lCount); }
  std::error_code Close(int iFile) override { return disk_.Close(iFile); }
  std::error_code Sync(int iFile) override { return disk_.Sync(iFile); }
  std::error_code CopyAttributes(int iSource, int iTarget) override { return disk_.CopyAttributes(iSource, iTarget); }
  std::error_code IdOfOpen(int iFile, FileId& id) override { return disk_.IdOfOpen(iFile, id); }

 private:
  std::error_code Move(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo,
                       bool bReplace) {
    NodeKind eFrom, eTo = NODE_MISSING;
    if (std::error_code error = KindOf(from, szFrom, eFrom)) return error;
    if (eFrom == NODE_MISSING) return ErrnoError(ENOENT);
    if (!bReplace) {
      if (std::error_code error = KindOf(to, szTo, eTo)) return error;
      if (eTo != NODE_MISSING) return ErrnoError(EEXIST);
    }
    if (!disk_.MayChange(from) || !disk_.MayChange(to)) return ErrnoError(EACCES);
    Source source = SourceOf(from, szFrom, eFrom);
    bool bFoldCase = FoldsCaseWhereChanged(from, szFrom);
    std::lock_guard<std::mutex> lock(mutex_);
    TakeOut(from, szFrom, bFoldCase);
    Changes& target = ChangesFor(to, bFoldCase);  // a file system's rule holds for its directories
    target.mapAdded[target.Key(szTo)] = Added{szTo, source};
    return {};
  }

  const Changes* ChangesOf(const DirHandle& dir) const {
    auto it = changes_.find(dir.strDisk);
    return it == changes_.end() ? nullptr : &it->second;
  }

  // The changes of a directory, made with this letter-case rule when it has
  // none yet; under the lock.
  Changes& ChangesFor(const DirHandle& dir, bool bFoldCase) {
    auto inserted = changes_.emplace(dir.strDisk, Changes());
    if (inserted.second) inserted.first->second.bFoldCase = bFoldCase;
    return inserted.first->second;
  }

  // Whether the directory finds names in any letter case: asked of the disk
  // the first time a name there changes, with a name that lies there.
  bool FoldsCaseWhereChanged(const DirHandle& dir, const char* szName) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const Changes* pChanges = ChangesOf(dir)) return pChanges->bFoldCase;
    }
    return disk_.FoldsCase(dir, szName);
  }

  // What the run's changes did to an entry, copied out: the reader ahead of
  // the walk asks from its own threads while the walk makes changes.
  Fate FateOf(const DirHandle& dir, const char* szName) const {
    Fate fate;
    std::lock_guard<std::mutex> lock(mutex_);
    const Changes* pChanges = ChangesOf(dir);
    if (!pChanges) return fate;
    auto it = pChanges->mapAdded.find(pChanges->Key(szName));
    if (it != pChanges->mapAdded.end()) {
      fate.eFate = FATE_ADDED;
      fate.source = it->second.source;
      fate.strSourceDir = vDirs_[fate.source.uDir];
    } else if (pChanges->setRemoved.count(pChanges->Key(szName)) > 0) {
      fate.eFate = FATE_REMOVED;
    }
    return fate;
  }

  // Where an entry that the run sees lies now, before it is moved; eKind is
  // what the move found it to be.
  Source SourceOf(const DirHandle& dir, const char* szName, NodeKind eKind) {
    Fate fate = FateOf(dir, szName);
    if (fate.eFate == FATE_ADDED) return fate.source;
    Source source;
    source.eKind = eKind;
    std::lock_guard<std::mutex> lock(mutex_);
    source.uDir = DirNumber(dir.strDisk);
    source.strName = szName;
    return source;
  }

  std::uint32_t DirNumber(const std::string& strDisk) {
    auto inserted = mapDirNumbers_.emplace(strDisk, static_cast<std::uint32_t>(vDirs_.size()));
    if (inserted.second) vDirs_.push_back(strDisk);
    return inserted.first->second;
  }

  // Does an operation on the disk where the entry a run sees lies: a moved
  // one where it still is, a removed one nowhere.
  template <typename Operation>
  std::error_code WhereItLies(const DirHandle& dir, const char* szName, Operation operation) {
    Fate fate = FateOf(dir, szName);
    if (fate.eFate == FATE_ADDED) return AtSource(fate, operation);
    if (fate.eFate == FATE_REMOVED) return ErrnoError(ENOENT);
    return operation(dir, szName);
  }

  // Does an operation on the disk where a moved entry still lies.
  template <typename Operation>
  std::error_code AtSource(const Fate& fate, Operation operation) {
    DirHandle sourceDir;
    std::error_code error = disk_.OpenStart(fate.strSourceDir, sourceDir);
    if (error) return error;
    error = operation(sourceDir, fate.source.strName.c_str());
    disk_.CloseDir(sourceDir);
    return error;
  }

  // Takes an entry out of its directory; under the lock.
  void TakeOut(const DirHandle& dir, const char* szName, bool bFoldCase) {
    Changes& changes = ChangesFor(dir, bFoldCase);
    auto it = changes.mapAdded.find(changes.Key(szName));
    if (it != changes.mapAdded.end()) {
      changes.mapAdded.erase(it);
      return;
    }
    changes.setRemoved.insert(changes.Key(szName));
  }

  FileSystem& disk_;
  // Over the changes below; no disk's call is made under it.
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Changes> changes_;  // by the directory's path on the disk
  std::vector<std::string> vDirs_;
  std::unordered_map<std::string, std::uint32_t> mapDirNumbers_;
};

}  // namespace

FileSystem* NewPreviewFileSystem(FileSystem& disk) { return new Preview(disk); }
