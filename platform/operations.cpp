// The public operations of the platform layer: each one finds its entries by
// the letter-case rule, asks the file system in use (the disk, or a preview)
// and notes what it changed.

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/copy_across.h"
#include "platform/file_system.h"
#include "platform/layer.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "platform/read_ahead.h"
#include "platform/resolve.h"

namespace {

std::unique_ptr<FileSystem> g_pPreview;

bool Failed(std::string& strWhy, int iError) {
  strWhy = SystemErrorText(iError);
  return false;
}

bool ResolveSource(const char* szPath, Target& t, NodeKind eWanted, std::string& strWhy) {
  if (!Resolve(szPath, t) || t.bSelf || t.eKind == NODE_MISSING) return Failed(strWhy, ENOENT);
  if (t.eKind == eWanted) return true;
  strWhy = eWanted == NODE_DIR ? "Not a directory" : "Not a regular file";
  return false;
}

bool ResolveNewName(const char* szPath, Target& t, std::string& strWhy) {
  if (!Resolve(szPath, t)) return Failed(strWhy, ENOENT);
  if (t.bSelf || t.eKind != NODE_MISSING) return Failed(strWhy, EEXIST);
  return true;
}

// Listings and what they learnt belong to the file system they read.
void SwitchFileSystem(FileSystem* pFs) {
  ForgetMoves();
  UseFileSystem(pFs);
}

}  // namespace

// ---- Directory listings ----------------------------------------------------

DirListing* OpenListing(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || (!t.bSelf && t.eKind != NODE_DIR)) return nullptr;
  if (FaultHits(FAULT_LISTING_FAILS, t.bSelf ? szPath : t.szName)) return nullptr;
  auto pListing = std::make_unique<DirListing>();
  int iError = 0;
  if (!t.bSelf) {
    iError = Fs().OpenDir(t.Dir(), t.szName, pListing->dir);
    pListing->pParent = t.place.pListing;
    pListing->uInParent = t.uEntry;
  } else if (t.place.OwnsHandle()) {
    pListing->dir = t.place.GiveHandle();
  } else {
    iError = Fs().Reopen(t.Dir(), pListing->dir);
  }
  if (iError) return nullptr;
  if (!ReadListing(*pListing)) {
    Fs().CloseDir(pListing->dir);
    return nullptr;
  }
  AddListing(pListing.get(), szPath);
  return pListing.release();
}

// ---- Entries ---------------------------------------------------------------

EntryKind GetEntryKind(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t)) return ENTRY_MISSING;
  switch (t.eKind) {
    case NODE_DIR: return ENTRY_DIRECTORY;
    case NODE_FILE: return ENTRY_FILE;
    case NODE_MISSING:
    case NODE_UNKNOWN: return ENTRY_MISSING;
    default: return ENTRY_OTHER;
  }
}

// ---- Files without translation ---------------------------------------------

int OpenFileForReading(const char* szPath) {
  Target t;
  // Never a link, FIFO or device; a directory opens, and reading it fails.
  if (!Resolve(szPath, t) || (t.eKind != NODE_FILE && t.eKind != NODE_DIR)) return -1;
  int iFile;
  if (Fs().OpenRead(t.Dir(), t.szName, iFile) != 0) return -1;
  StartReadAhead(iFile);
  return iFile;
}

int CreateFileExclusive(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || t.bSelf) return -1;
  if (t.eKind != NODE_MISSING) {
    errno = EEXIST;
    return -1;
  }
  int iFile;
  if (Fs().CreateExclusive(t.Dir(), t.szName, false, iFile) != 0) return -1;
  NoteArrived(t.Dir(), t.szName, NODE_FILE);
  return iFile;
}

long WriteFileBytes(int iFile, const void* pBuffer, std::size_t uCount) { return SystemWrite(iFile, pBuffer, uCount); }

bool CopyFileAttributes(int iSource, int iTarget) { return SystemCopyAttributes(iSource, iTarget); }

bool RemoveFile(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return false;
  if (Fs().Remove(t.Dir(), t.szName) != 0) return false;
  NoteGone(t.At());
  return true;
}

int GetFileMode(const char* szPath) {
  Target t;
  int iMode;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return -1;
  return Fs().GetMode(t.Dir(), t.szName, iMode) == 0 ? iMode : -1;
}

bool SetFileMode(const char* szPath, int iMode) {
  Target t;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return false;
  return Fs().SetMode(t.Dir(), t.szName, iMode) == 0;
}

// ---- Moves -----------------------------------------------------------------

bool MoveFileNoReplace(const char* szFrom, const char* szTo, std::string& strWhy) {
  Target from, to;
  if (!ResolveSource(szFrom, from, NODE_FILE, strWhy) || !ResolveNewName(szTo, to, strWhy)) return false;
  bool bAcross = ActiveFault() == FAULT_MOVE_ACROSS_FILE_SYSTEMS || ActiveFault() == FAULT_COPY_WRITE_FAILS;
  int iError = bAcross ? EXDEV : Fs().Rename(from.Dir(), from.szName, to.Dir(), to.szName, false);
  if (iError == EXDEV) iError = CopyAcross(from.Dir(), from.szName, to.Dir(), to.szName);
  if (iError) return Failed(strWhy, iError);
  NoteMoved(from.At(), to.At(), NODE_FILE);
  return true;
}

bool RenameDirectory(const char* szFrom, const char* szTo, std::string& strWhy) {
  Target from, to;
  if (!ResolveSource(szFrom, from, NODE_DIR, strWhy) || !ResolveNewName(szTo, to, strWhy)) return false;
  int iError = Fs().Rename(from.Dir(), from.szName, to.Dir(), to.szName, false);
  if (iError) return Failed(strWhy, iError);
  NoteMoved(from.At(), to.At(), NODE_DIR);
  return true;
}

// ---- Text files ------------------------------------------------------------

bool ReplaceTextFile(const char* szPath, const char* szTempPath, const std::string& strText, std::string& strWhy) {
  Target doc, temp;
  if (!ResolveSource(szPath, doc, NODE_FILE, strWhy)) return false;
  if (!Resolve(szTempPath, temp) || temp.bSelf) return Failed(strWhy, ENOENT);
  if (temp.eKind != NODE_MISSING && temp.eKind != NODE_FILE) {
    strWhy = std::string(szTempPath) + " is not a regular file";
    return false;
  }
  int iError = Fs().ReplaceWithText(temp.Dir(), temp.szName, doc.Dir(), doc.szName, strText);
  if (iError) return Failed(strWhy, iError);
  if (temp.eKind != NODE_MISSING) NoteGone(temp.At());
  return true;
}

bool SyncFile(const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return false;
  return Fs().Sync(t.Dir(), t.szName) == 0;
}

bool OpenTextOutput(std::ofstream& fout, const char* szPath) {
  Target t;
  if (!Resolve(szPath, t) || t.bSelf) return false;
  if (t.eKind != NODE_MISSING && t.eKind != NODE_FILE) return false;  // never write through a link
  if (!Fs().OpenTextOutput(t.Dir(), t.szName, fout)) return false;
  if (t.eKind == NODE_MISSING) NoteArrived(t.Dir(), t.szName, NODE_FILE);
  return true;
}

// ---- A run that changes nothing --------------------------------------------

void StartPreview() {
  g_pPreview.reset(NewPreviewFileSystem(DiskFileSystem()));
  SwitchFileSystem(g_pPreview.get());
}

void StopPreview() {
  SwitchFileSystem(nullptr);
  g_pPreview.reset();
}
