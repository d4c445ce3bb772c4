// The public operations of the platform layer: each one finds its entries by
// the letter-case rule, asks the file system in use and notes what it changed.

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/copy_across.h"
#include "platform/file_system.h"
#include "platform/layer.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "platform/read_ahead.h"
#include "platform/resolve.h"
#include "platform/tree_walk.h"

namespace {

// The failures that no errno value says.
enum LayerError {
  NOTHING_THERE = 1,
  NOT_A_DIRECTORY,
  NOT_RECORDED,  // a move that the watcher refused: it could not record it
  INTERRUPTED,
  NOT_ITS_DIRECTORY,
  TEMPORARY_NOT_A_FILE,
  NOT_A_REGULAR_FILE,
  KEPT_COPY_TAKEN,
  CHANGED_MEANWHILE,
};

class LayerCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "yrma_2 layer"; }
  std::string message(int iError) const override {
    switch (iError) {
      case NOTHING_THERE: return "Not there";
      case NOT_A_DIRECTORY: return "Not a directory";
      case NOT_RECORDED: return "not made, since it could not be recorded first";
      case INTERRUPTED: return "the run was interrupted";
      case NOT_ITS_DIRECTORY: return "a directory is renamed only inside the directory that holds it";
      case TEMPORARY_NOT_A_FILE: return "the temporary file is not a regular file";
      case NOT_A_REGULAR_FILE: return "Not a regular file";
      case KEPT_COPY_TAKEN: return "the name of the kept copy is taken";
      case CHANGED_MEANWHILE: return "it was changed by someone else meanwhile";
    }
    return "Failed";
  }
};

const LayerCategory LAYER_ERRORS;

std::error_code ErrorOf(LayerError eError) { return std::error_code(eError, LAYER_ERRORS); }

// What a file that anyone creates gets before the user's mask takes its part.
constexpr int ORDINARY_FILE_MODE = 0666;

std::error_code ResolveSource(const char* szPath, Target& t, NodeKind eWanted) {
  if (!Resolve(szPath, t)) return t.error;
  if (t.bSelf || t.eKind == NODE_MISSING) return ErrnoError(ENOENT);
  if (t.eKind == eWanted) return {};
  return eWanted == NODE_DIR ? ErrorOf(NOT_A_DIRECTORY) : NotARegularFile();
}

std::error_code ResolveNewName(const char* szPath, Target& t) {
  if (!Resolve(szPath, t)) return t.error;
  if (t.bSelf || t.eKind != NODE_MISSING) return ErrnoError(EEXIST);
  return {};
}

// The entry a path resolved to, opened for reading.
std::error_code OpenResolved(const Target& t, int& iFile) {
  if (t.eKind == NODE_MISSING) return ErrnoError(ENOENT);
  // Never a link, FIFO or device; a directory opens, and reading it fails.
  if (t.eKind != NODE_FILE && t.eKind != NODE_DIR) return NotARegularFile();
  return Fs().OpenRead(t.Dir(), t.szName, iFile);
}

std::error_code OpenForReading(const char* szPath, int& iFile) {
  Target t;
  if (!Resolve(szPath, t)) return t.error;
  return OpenResolved(t, iFile);
}

// Makes a move that the watcher hears of first, so that a record of it can
// come before it, and hears of again when it failed; the open listings learn
// what it did. The cause when it was refused or failed.
template <typename Move>
std::error_code MakeMove(const Target& from, const Target& to, NodeKind eKind, Move move) {
  std::string strOld = JoinedPath(from.Dir().strPath, from.szName);
  std::string strNew = JoinedPath(to.Dir().strPath, to.szName);
  if (!TellMoveAhead(strOld.c_str(), strNew.c_str())) return ErrorOf(NOT_RECORDED);
  std::error_code error = move();
  if (error) {
    TellMoveFailed(strOld.c_str(), strNew.c_str());
    return error;
  }
  NoteMoved(from.At(), to.At(), eKind);
  return {};
}

// The directories of a path as one text, the way the letter-case rule sees
// them: "." components and the separators' kind left out, ASCII letters in
// upper case, so that "./A/b" and "a/B" give the same.
std::string DirectoryKey(const char* szPath) {
  std::size_t uEnd = std::strlen(szPath);
  while (uEnd > 0 && !IsPlatformSeparator(szPath[uEnd - 1])) --uEnd;
  std::string strKey;
  for (std::size_t uPos = 0; uPos < uEnd;) {
    std::size_t uNext = uPos;
    while (uNext < uEnd && !IsPlatformSeparator(szPath[uNext])) ++uNext;
    std::string strName(szPath + uPos, uNext - uPos);
    if (!strName.empty() && strName != ".") strKey += AsciiUpperCased(strName) + '/';
    uPos = uNext + 1;
  }
  return strKey;
}

const char* LastName(const char* szPath) {
  const char* szName = szPath;
  for (const char* p = szPath; *p; ++p) {
    if (IsPlatformSeparator(*p)) szName = p + 1;
  }
  return szName;
}

// Why a listing of the path could not be opened: nothing there when the path
// names no directory, which is no failure of the system.
std::error_code NoListing(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return NothingThere();
  return error;
}

// Resolves the directory that a new listing of the path lists.
std::error_code ResolveListed(const char* szPath, Target& t) {
  if (!Resolve(szPath, t)) return NoListing(t.error);
  if (!t.bSelf && t.eKind != NODE_DIR) return NothingThere();
  return {};
}

// Where the listing was reached from.
void LinkToParent(const Target& t, DirListing& listing) {
  // A listing reached as the directory itself has no entry in a parent to point to, so both link
  // fields keep their initial values.
  if (t.bSelf) return;
  listing.pParent = t.place.pListing;
  listing.uInParent = t.uEntry;
}

// The handle of a new listing of the directory that the path names. Found
// as a directory a moment ago: gone or changed since, it is one that could
// not be read, and the error stands as it is.
std::error_code OpenListingHandle(Target& t, DirListing& listing) {
  if (!t.bSelf) return Fs().OpenDir(t.Dir(), t.szName, listing.dir);
  if (!t.place.OwnsHandle()) return Fs().Reopen(t.Dir(), listing.dir);
  listing.dir = t.place.GiveHandle();
  return {};
}

}  // namespace

// ---- Errors ----------------------------------------------------------------

std::error_code NothingThere() { return ErrorOf(NOTHING_THERE); }

bool IsNothingThere(const std::error_code& error) { return error == NothingThere(); }

std::error_code NotARegularFile() { return ErrorOf(NOT_A_REGULAR_FILE); }

std::error_code KeptCopyExists() { return ErrorOf(KEPT_COPY_TAKEN); }

std::error_code ChangedMeanwhile() { return ErrorOf(CHANGED_MEANWHILE); }

// ---- Directory listings ----------------------------------------------------

std::error_code OpenListing(const char* szPath, DirListing*& pListing) {
  pListing = nullptr;
  auto pNew = std::make_unique<DirListing>();
  Target t;
  if (std::error_code error = ResolveListed(szPath, t)) return error;
  std::error_code error;
  AheadOutcome eAhead = TakeListingAhead(szPath, *pNew, error);
  if (eAhead == AHEAD_NOT_OPENED || eAhead == AHEAD_NOT_READ) return error;
  if (eAhead == AHEAD_NONE) {
    if ((error = OpenListingHandle(t, *pNew))) return error;
    if ((error = ReadListing(*pNew))) {
      Fs().CloseDir(pNew->dir);
      return error;
    }
  } else {
    NoteMovedInBefore(*pNew);
  }
  LinkToParent(t, *pNew);
  AddListing(pNew.get(), szPath);
  pListing = pNew.release();
  return {};
}

DirListing* OpenListing(const char* szPath) {
  DirListing* pListing;
  OpenListing(szPath, pListing);
  return pListing;
}

std::error_code FindEntryNoCase(const char* szDir, const char* szName, std::string& strFound) {
  DirListing* pListing = ListingOfPath(szDir);
  bool bOwn = false;
  if (!pListing) {
    if (std::error_code error = OpenListing(szDir, pListing)) return error;
    ListingMemory& memory = Memory().listings;
    if (memory.bKeep) {
      memory.vKept.push_back(pListing);
    } else {
      bOwn = true;
    }
  }
  bool bFound = IsDotName(szName);  // every listing reports them first
  if (bFound) {
    strFound = szName;
  } else {
    NameIndex& index = pListing->index;
    std::uint32_t uEntry = index.FindFirstNoCase(szName, std::strlen(szName));
    // A name this run gave is known by its hashes: the disk tells its text.
    if (uEntry != NameIndex::NONE && !index.Name(uEntry)) {
      std::error_code error = ReadGivenNames(*pListing);
      if (error) {
        if (bOwn) CloseListing(pListing);
        return error;
      }
      uEntry = index.FindFirstNoCase(szName, std::strlen(szName));
    }
    bFound = uEntry != NameIndex::NONE;
    if (bFound) strFound = index.Name(uEntry);
  }
  if (bOwn) CloseListing(pListing);
  return bFound ? std::error_code() : NothingThere();
}

void KeepListings() { Memory().listings.bKeep = true; }

void ReleaseKeptListings() {
  ListingMemory& memory = Memory().listings;
  memory.bKeep = false;
  for (auto it = memory.vKept.rbegin(); it != memory.vKept.rend(); ++it) CloseListing(*it);
  memory.vKept.clear();
}

// ---- Entries ---------------------------------------------------------------

std::error_code GetEntryKind(const char* szPath, EntryKind& eKind) {
  Target t;
  eKind = ENTRY_MISSING;
  if (!Resolve(szPath, t)) return t.error == std::errc::no_such_file_or_directory ? std::error_code() : t.error;
  eKind = EntryKindOf(t.eKind);
  return {};
}

// ---- Files without translation ---------------------------------------------

std::error_code OpenFileForReading(const char* szPath, int& iFile) {
  iFile = -1;
  return OpenForReading(szPath, iFile);
}

std::error_code FileStart::Open(const char* szPath, std::size_t uCount) {
  Release();
  uCount_ = uCount < FILE_START_MAX ? uCount : FILE_START_MAX;
  Target t;
  bool bResolved = Resolve(szPath, t);
  if (bResolved && t.place.pListing && t.uEntry != NameIndex::NONE && !t.place.pListing->index.IsNotOffered(t.uEntry)) {
    bool bOpened = false;
    std::error_code error;
    if (TakeFileAhead(*t.place.pListing, t.uEntry, acAhead_, uCount_, bOpened, lAheadRead_, error)) {
      if (!bOpened) return error;
      bAhead_ = true;
      aheadError_ = error;
      return {};
    }
  }
  // An interrupted run reads nothing more: the read it would wait for may be one that hangs.
  if (Interrupted()) return ErrorOf(INTERRUPTED);
  // Where the reader did not prepare it, as it resolved a moment ago.
  iFile_ = -1;
  return bResolved ? OpenResolved(t, iFile_) : t.error;
}

std::error_code FileStart::TakeBytes(void* pBuffer, std::size_t& uRead) {
  uRead = 0;
  if (!bAhead_) return iFile_ < 0 ? ErrnoError(EBADF) : ReadFileBytes(iFile_, pBuffer, uCount_, uRead);
  if (lAheadRead_ < 0) return aheadError_ ? aheadError_ : ErrnoError(EIO);
  uRead = static_cast<std::size_t>(lAheadRead_);
  if (uRead > 0) std::memcpy(pBuffer, acAhead_, uRead);
  return {};
}

void FileStart::Release() {
  if (iFile_ >= 0) CloseFile(iFile_);
  iFile_ = -1;
  bAhead_ = false;
  lAheadRead_ = -1;
  aheadError_.clear();
}

std::error_code CreateFileExclusive(const char* szPath, int& iFile) {
  iFile = -1;
  Target t;
  if (!Resolve(szPath, t)) return t.error;
  if (t.bSelf || t.eKind != NODE_MISSING) return ErrnoError(EEXIST);
  if (std::error_code error = Fs().CreateExclusive(t.Dir(), t.szName, false, iFile)) return error;
  NoteArrived(t.Dir(), t.szName, NODE_FILE);
  return {};
}

std::error_code ReadFileBytes(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uDone) {
  uDone = 0;
  return Fs().Read(iFile, pBuffer, uCount, uDone);
}

std::error_code WriteFileBytes(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uDone) {
  uDone = 0;
  return Fs().Write(iFile, pBuffer, uCount, uDone);
}

std::error_code SkipFileBytes(int iFile, long lCount) { return Fs().Skip(iFile, lCount); }

std::error_code CloseFile(int iFile) { return Fs().Close(iFile); }

std::error_code CopyFileAttributes(int iSource, int iTarget) { return Fs().CopyAttributes(iSource, iTarget); }

std::error_code RemoveFile(const char* szPath) {
  Target t;
  if (std::error_code error = ResolveSource(szPath, t, NODE_FILE)) return error;
  if (std::error_code error = Fs().Remove(t.Dir(), t.szName)) return error;
  NoteGone(t.At());
  return {};
}

std::error_code GetFileMode(const char* szPath, int& iMode) {
  Target t;
  iMode = -1;
  if (std::error_code error = ResolveSource(szPath, t, NODE_FILE)) return error;
  return Fs().GetMode(t.Dir(), t.szName, iMode);
}

std::error_code SetFileMode(const char* szPath, int iMode) {
  Target t;
  if (std::error_code error = ResolveSource(szPath, t, NODE_FILE)) return error;
  return Fs().SetMode(t.Dir(), t.szName, iMode);
}

// ---- Moves -----------------------------------------------------------------

std::error_code MoveFileNoReplace(const char* szFrom, const char* szTo) {
  Target from, to;
  if (std::error_code error = ResolveSource(szFrom, from, NODE_FILE)) return error;
  if (std::error_code error = ResolveNewName(szTo, to)) return error;
  auto move = [&] {
    std::error_code error = RenameWithoutReplacing(from.Dir(), from.szName, to.Dir(), to.szName);
    if (error != std::errc::cross_device_link) return error;
    return CopyAcross(from.Dir(), from.szName, to.Dir(), to.szName);
  };
  return MakeMove(from, to, NODE_FILE, move);
}

std::error_code RenameDirectory(const char* szFrom, const char* szTo) {
  Target from, to;
  if (std::error_code error = ResolveSource(szFrom, from, NODE_DIR)) return error;
  if (DirectoryKey(szFrom) != DirectoryKey(szTo)) return ErrorOf(NOT_ITS_DIRECTORY);
  // The new name goes into the very directory where the old one was found,
  // though a directory of the same name in another letter case lies beside it.
  std::string strTo = JoinedPath(from.Dir().strPath, LastName(szTo));
  if (std::error_code error = ResolveNewName(strTo.c_str(), to)) return error;
  auto move = [&] { return RenameWithoutReplacing(from.Dir(), from.szName, to.Dir(), to.szName); };
  return MakeMove(from, to, NODE_DIR, move);
}

// ---- Text files ------------------------------------------------------------

std::error_code ReplaceTextFile(const char* szPath, const char* szTempPath, const std::string& strText) {
  Target doc, temp;
  if (std::error_code error = ResolveSource(szPath, doc, NODE_FILE)) return error;
  if (!Resolve(szTempPath, temp)) return temp.error;
  if (temp.bSelf) return ErrnoError(ENOENT);
  if (temp.eKind != NODE_MISSING && temp.eKind != NODE_FILE) return TemporaryNotARegularFile();
  std::error_code error = Fs().ReplaceWithText(temp.Dir(), temp.szName, doc.Dir(), doc.szName, strText);
  if (error) return error;
  if (temp.eKind != NODE_MISSING) NoteGone(temp.At());
  return {};
}

std::error_code TemporaryNotARegularFile() { return ErrorOf(TEMPORARY_NOT_A_FILE); }

std::error_code SyncFile(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t)) return t.error;
  if (t.eKind != NODE_FILE) return NotARegularFile();
  return Fs().SyncEntry(t.Dir(), t.szName);
}

std::error_code OpenTextOutput(TextOutputFile& fout, const char* szPath) {
  fout.close();
  fout.clear();
  Target t;
  if (!Resolve(szPath, t)) return t.error;
  // Never written through a link.
  if (t.bSelf || (t.eKind != NODE_MISSING && t.eKind != NODE_FILE)) return NotARegularFile();
  int iFile;
  if (std::error_code error = Fs().OpenOwnFile(t.Dir(), t.szName, ORDINARY_FILE_MODE, iFile)) return error;
  fout.Attach(iFile);
  // A new file, or a new one in place of a name with other links.
  if (t.eKind == NODE_MISSING) NoteArrived(t.Dir(), t.szName, NODE_FILE);
  return {};
}

// ---- Where the passes of a run work -----------------------------------------

PassFileSystem::PassFileSystem(PassGround eGround, MoveWatcher* pWatcher) {
  LayerState& memory = Memory();  // the passes' own, just made
  if (eGround == IN_A_PREVIEW) {
    memory.pOwnFs.reset(NewPreviewFileSystem(DiskFileSystem()));
    UseFileSystem(memory.pOwnFs.get());
  }
  WatchMoves(pWatcher);
}

// Its memory ends next, and with it the preview, unless a reader's thread still reads through it.
PassFileSystem::~PassFileSystem() = default;

// ---- Files the user names ----------------------------------------------------

// Block by block, the same on every system.
std::error_code ReadWholeUserFile(const UserFile& file, std::string& strBytes) {
  strBytes.clear();
  char acBlock[65536];
  for (;;) {
    std::size_t uRead;
    std::error_code error =
        ReadUserFileAt(file, static_cast<long long>(strBytes.size()), acBlock, sizeof acBlock, uRead);
    if (error || uRead == 0) return error;
    strBytes.append(acBlock, uRead);
  }
}
