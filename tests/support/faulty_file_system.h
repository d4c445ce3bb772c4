// A file system for tests: it wraps another one and fails the operations a
// test chooses, with the errors it chooses. The faults are data; the program
// itself has no switch for them, and a test reaches it through the layer's
// one door for tests.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_system.h"

// The operations of the file system that can fail.
enum FsOperation {
  FS_OPEN_START,
  FS_OPEN_DIR,
  FS_REOPEN,
  FS_LIST,
  FS_KIND_OF,  // the look-up of an entry's kind; a listing then gives that entry no kind
  FS_OPEN_READ,
  FS_CREATE_EXCLUSIVE,
  FS_RENAME,             // the rename that replaces
  FS_RENAME_NO_REPLACE,  // the rename that never replaces
  FS_REMOVE,
  FS_GET_MODE,
  FS_SET_MODE,
  FS_REPLACE_WITH_TEXT,
  FS_OPEN_TEXT_OUTPUT,  // the opening of a file of the run's own, such as the log
  FS_WRITE_TEXT,        // that file opens, but takes no byte, as on a full disk
  FS_SYNC_ENTRY,
  FS_READ,
  FS_WRITE,
  FS_SKIP,
  FS_CLOSE,  // the file is closed all the same, as the system does
  FS_SYNC,
  FS_COPY_ATTRIBUTES,
};

// One fault. The name is that of the entry the call is about: the source of
// a rename, the document of a replacement, the directory itself for a
// listing, the file that was opened for a read or a write (the target for a
// copy of attributes). Calls are counted for each fault among those it matches.
struct FsFault {
  FsFault(FsOperation operation_, std::error_code error_, std::string name_ = "", int call_ = 0)
      : operation(operation_), error(error_), name(std::move(name_)), call(call_) {}
  FsOperation operation;
  std::error_code error;
  std::string name;  // only calls about an entry of exactly this name; empty: any
  int call;          // only the call of this number, from 1; 0: every one
};

class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem(FileSystem& inner, std::vector<FsFault> faults);

  // How many calls this file system failed.
  // Whether a fault of the kind look-up is about this name, whatever its
  // calls: a listing then gives the entry no kind, so that it is looked up.
  bool KindHidden(const std::string& name) const;

  int failed_calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_calls_;
  }

  bool ChangesTheDisk() const override { return inner_.ChangesTheDisk(); }
  bool FoldsCase(const DirHandle& dir, const char* szName) override { return inner_.FoldsCase(dir, szName); }
  std::error_code OpenStart(const std::string& start, DirHandle& dir) override;
  std::error_code OpenDir(const DirHandle& parent, const char* szName, DirHandle& dir) override;
  std::error_code Reopen(const DirHandle& dir, DirHandle& again) override;
  void CloseDir(DirHandle& dir) override { inner_.CloseDir(dir); }
  std::error_code List(const DirHandle& dir, ListSink& sink) override;
  bool MayChange(const DirHandle& dir) override { return inner_.MayChange(dir); }
  std::error_code KindOf(const DirHandle& dir, const char* szName, NodeKind& eKind) override;
  std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) override;
  std::error_code CreateExclusive(const DirHandle& dir, const char* szName, bool bHidden, int& iFile) override;
  std::error_code Rename(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo) override;
  std::error_code RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                  const char* szTo) override;
  std::error_code Remove(const DirHandle& dir, const char* szName) override;
  std::error_code GetMode(const DirHandle& dir, const char* szName, int& iMode) override;
  std::error_code SetMode(const DirHandle& dir, const char* szName, int iMode) override;
  std::error_code ReplaceWithText(const DirHandle& tempDir, const char* szTemp, const DirHandle& dir,
                                  const char* szName, const std::string& text) override;
  std::error_code OpenOwnFile(const DirHandle& dir, const char* szName, int iMode, int& iFile) override;
  std::error_code SyncEntry(const DirHandle& dir, const char* szName) override;
  std::error_code Read(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uRead) override;
  std::error_code Write(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uWritten) override;
  std::error_code Skip(int iFile, long lCount) override;
  std::error_code Close(int iFile) override;
  std::error_code Sync(int iFile) override;
  std::error_code CopyAttributes(int iSource, int iTarget) override;
  std::error_code IdOfEntry(const DirHandle& dir, const char* szName, FileId& id) override {
    return inner_.IdOfEntry(dir, szName, id);
  }
  std::error_code IdOfOpen(int iFile, FileId& id) override { return inner_.IdOfOpen(iFile, id); }

 private:
  // The error of the first fault that this call meets; none when it meets none.
  std::error_code Meet(FsOperation operation, const std::string& name);
  std::string NameOf(int file) const;
  void NoteOpen(int file, const char* szName);

  FileSystem& inner_;
  std::vector<FsFault> faults_;
  std::vector<int> calls_;                          // of each fault, the calls it matched
  std::map<int, std::string> open_files_;           // the name each open file was opened by
  std::map<int, std::error_code> refusing_writes_;  // open files that take no byte, and the error they give
  int failed_calls_ = 0;
  // The reader ahead of the walk calls from threads of its own.
  mutable std::mutex mutex_;
};

// The disk with these faults under the whole platform layer, while it lives.
class ScopedFaults {
 public:
  explicit ScopedFaults(std::vector<FsFault> faults);
  ~ScopedFaults();
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;
  // Whether a fault of the kind look-up is about this name, whatever its
  // calls: a listing then gives the entry no kind, so that it is looked up.
  bool KindHidden(const std::string& name) const;

  int failed_calls() const { return fs_.failed_calls(); }

 private:
  FaultyFileSystem fs_;
};
