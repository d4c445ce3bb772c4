// The faulty file system: each call meets the faults first, then the file
// system it wraps.

#include "support/faulty_file_system.h"

#include <utility>

#include "platform/names.h"
#include "platform/testing.h"

namespace {

// The last component of a directory's path.
std::string BaseName(const std::string& path) {
  // Steps back from the end to the last separator, so with "/" as separator "a/b" gives "b". A
  // path without one comes back whole, and a path that ends in one gives an empty name, which only
  // a fault without a name matches.
  std::size_t start = path.size();
  while (start > 0 && !IsPlatformSeparator(path[start - 1])) --start;
  return path.substr(start);
}

}  // namespace

// The count is sized from the member faults_, which is declared before calls_ and so already
// filled; the parameter has been moved from by then.
FaultyFileSystem::FaultyFileSystem(FileSystem& inner, std::vector<FsFault> faults)
    : inner_(inner), faults_(std::move(faults)), calls_(faults_.size(), 0) {}

// Faults are tried in the order given, and the first that fires ends the search, so a later fault
// does not count that call. With two faults on the second write, both count the first write; the
// second write fires the first fault and leaves the other at 1; the third write brings that one to
// 2 and fails as well.
std::error_code FaultyFileSystem::Meet(FsOperation operation, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const FsFault& fault = faults_[i];
    if (fault.operation != operation || (!fault.name.empty() && fault.name != name)) continue;
    ++calls_[i];
    // The count has just gone up, so call numbers start at 1 and 0 is free to mean every matching
    // call.
    if (fault.call == 0 || fault.call == calls_[i]) {
      ++failed_calls_;
      return fault.error;
    }
  }
  return {};
}

void FaultyFileSystem::NoteOpen(int file, const char* szName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Assignment, not insertion: the system gives out the numbers of closed files again, and the
  // newest name must win.
  open_files_[file] = szName;
}

// A file that was not opened through this object has an empty name, so only faults without a name
// can meet its calls. The lock is released on return, before Meet takes the same mutex, which
// cannot be locked twice by one thread.
std::string FaultyFileSystem::NameOf(int file) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_files_.find(file);
  return it == open_files_.end() ? "" : it->second;
}

std::error_code FaultyFileSystem::OpenStart(const std::string& start, DirHandle& dir) {
  if (std::error_code error = Meet(FS_OPEN_START, start)) return error;
  return inner_.OpenStart(start, dir);
}

std::error_code FaultyFileSystem::OpenDir(const DirHandle& parent, const char* szName, DirHandle& dir) {
  if (std::error_code error = Meet(FS_OPEN_DIR, szName)) return error;
  return inner_.OpenDir(parent, szName, dir);
}

std::error_code FaultyFileSystem::Reopen(const DirHandle& dir, DirHandle& again) {
  // The call carries a handle and no entry name, so the fault is matched against the last
  // component of the handle's path.
  if (std::error_code error = Meet(FS_REOPEN, BaseName(dir.strPath))) return error;
  return inner_.Reopen(dir, again);
}

namespace {

// Hands on a listing, without the kind of the entries that a test wants looked up.
class KindHidingSink : public ListSink {
 public:
  KindHidingSink(ListSink& inner, const FaultyFileSystem& fs) : inner_(inner), fs_(fs) {}
  void Entry(const char* szName, NodeKind eKind) override {
    inner_.Entry(szName, fs_.KindHidden(szName) ? NODE_UNKNOWN : eKind);
  }
  void Unreadable(const std::string& shown) override { inner_.Unreadable(shown); }

 private:
  ListSink& inner_;
  const FaultyFileSystem& fs_;
};

}  // namespace

std::error_code FaultyFileSystem::List(const DirHandle& dir, ListSink& sink) {
  if (std::error_code error = Meet(FS_LIST, BaseName(dir.strPath))) return error;
  KindHidingSink hiding(sink, *this);
  return inner_.List(dir, hiding);
}

bool FaultyFileSystem::KindHidden(const std::string& name) const {
  for (const FsFault& fault : faults_) {
    if (fault.operation == FS_KIND_OF && (fault.name.empty() || fault.name == name)) return true;
  }
  return false;
}

std::error_code FaultyFileSystem::KindOf(const DirHandle& dir, const char* szName, NodeKind& eKind) {
  if (std::error_code error = Meet(FS_KIND_OF, szName)) {
    eKind = NODE_UNKNOWN;
    return error;
  }
  return inner_.KindOf(dir, szName, eKind);
}

std::error_code FaultyFileSystem::OpenRead(const DirHandle& dir, const char* szName, int& iFile) {
  if (std::error_code error = Meet(FS_OPEN_READ, szName)) return error;
  std::error_code error = inner_.OpenRead(dir, szName, iFile);
  // The number is noted only after a successful opening, since a failed one leaves no file to
  // name.
  if (!error) NoteOpen(iFile, szName);
  return error;
}

std::error_code FaultyFileSystem::CreateExclusive(const DirHandle& dir, const char* szName, bool bHidden, int& iFile) {
  if (std::error_code error = Meet(FS_CREATE_EXCLUSIVE, szName)) return error;
  std::error_code error = inner_.CreateExclusive(dir, szName, bHidden, iFile);
  if (!error) NoteOpen(iFile, szName);
  return error;
}

std::error_code FaultyFileSystem::Rename(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                         const char* szTo) {
  // Only the source name is matched: a fault that names szTo does not stop this rename.
  if (std::error_code error = Meet(FS_RENAME, szFrom)) return error;
  return inner_.Rename(from, szFrom, to, szTo);
}

std::error_code FaultyFileSystem::RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                                  const char* szTo) {
  if (std::error_code error = Meet(FS_RENAME_NO_REPLACE, szFrom)) return error;
  return inner_.RenameNoReplace(from, szFrom, to, szTo);
}

std::error_code FaultyFileSystem::Remove(const DirHandle& dir, const char* szName) {
  if (std::error_code error = Meet(FS_REMOVE, szName)) return error;
  return inner_.Remove(dir, szName);
}

std::error_code FaultyFileSystem::GetMode(const DirHandle& dir, const char* szName, int& iMode) {
  if (std::error_code error = Meet(FS_GET_MODE, szName)) return error;
  return inner_.GetMode(dir, szName, iMode);
}

std::error_code FaultyFileSystem::SetMode(const DirHandle& dir, const char* szName, int iMode) {
  if (std::error_code error = Meet(FS_SET_MODE, szName)) return error;
  return inner_.SetMode(dir, szName, iMode);
}

std::error_code FaultyFileSystem::ReplaceWithText(const DirHandle& tempDir, const char* szTemp, const DirHandle& dir,
                                                  const char* szName, const std::string& text) {
  // One check stands for the whole replacement. When it fires, the wrapped system is not called at
  // all, so neither the temporary file nor the document is touched.
  if (std::error_code error = Meet(FS_REPLACE_WITH_TEXT, szName)) return error;
  return inner_.ReplaceWithText(tempDir, szTemp, dir, szName, text);
}

std::error_code FaultyFileSystem::OpenOwnFile(const DirHandle& dir, const char* szName, int iMode, int& iFile) {
  if (std::error_code error = Meet(FS_OPEN_TEXT_OUTPUT, szName)) return error;
  std::error_code error = inner_.OpenOwnFile(dir, szName, iMode, iFile);
  if (error) return error;
  NoteOpen(iFile, szName);
  // A second fault check once the file is open: the caller still gets success and a valid number,
  // and the error is kept for the writes to come. Meet has let go of the mutex before the block
  // below locks it.
  if (std::error_code refusal = Meet(FS_WRITE_TEXT, szName)) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusing_writes_[iFile] = refusal;
  }
  return {};
}

std::error_code FaultyFileSystem::SyncEntry(const DirHandle& dir, const char* szName) {
  if (std::error_code error = Meet(FS_SYNC_ENTRY, szName)) return error;
  return inner_.SyncEntry(dir, szName);
}

std::error_code FaultyFileSystem::Read(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uRead) {
  // Set before the fault check, so that a failed call reports no bytes instead of leaving the
  // caller's old value.
  uRead = 0;
  if (std::error_code error = Meet(FS_READ, NameOf(iFile))) return error;
  return inner_.Read(iFile, pBuffer, uCount, uRead);
}

std::error_code FaultyFileSystem::Write(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uWritten) {
  uWritten = 0;
  {
    // The lock has a block of its own because Meet locks the same mutex further down. A write
    // refused here goes past Meet: it adds nothing to failed_calls_, which rose once at the
    // opening, nor to the count of any FS_WRITE fault.
    std::lock_guard<std::mutex> lock(mutex_);
    auto refusing = refusing_writes_.find(iFile);
    if (refusing != refusing_writes_.end()) return refusing->second;
  }
  if (std::error_code error = Meet(FS_WRITE, NameOf(iFile))) return error;
  return inner_.Write(iFile, pBuffer, uCount, uWritten);
}

std::error_code FaultyFileSystem::Skip(int iFile, long lCount) {
  if (std::error_code error = Meet(FS_SKIP, NameOf(iFile))) return error;
  return inner_.Skip(iFile, lCount);
}

std::error_code FaultyFileSystem::Close(int iFile) {
  // The name has to be looked up before the entry is erased below.
  std::error_code fault = Meet(FS_CLOSE, NameOf(iFile));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgotten before the real close: once closed, the number may go to a file that another
    // thread opens, and erasing afterwards would drop that file's entry.
    open_files_.erase(iFile);
    refusing_writes_.erase(iFile);
  }
  std::error_code error = inner_.Close(iFile);
  // The wrapped close has run in either case, so a fault leaks no file; the chosen error goes
  // before a real one.
  return fault ? fault : error;
}

std::error_code FaultyFileSystem::Sync(int iFile) {
  if (std::error_code error = Meet(FS_SYNC, NameOf(iFile))) return error;
  return inner_.Sync(iFile);
}

std::error_code FaultyFileSystem::CopyAttributes(int iSource, int iTarget) {
  if (std::error_code error = Meet(FS_COPY_ATTRIBUTES, NameOf(iTarget))) return error;
  return inner_.CopyAttributes(iSource, iTarget);
}

// The file system is complete before the platform layer gets its address.
ScopedFaults::ScopedFaults(std::vector<FsFault> faults) : fs_(DiskFileSystem(), std::move(faults)) {
  UseFileSystemForTests(&fs_);
}

// Runs before fs_ is destroyed, so the pointer is withdrawn while its target still exists.
ScopedFaults::~ScopedFaults() { UseFileSystemForTests(nullptr); }
