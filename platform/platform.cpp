// The operations of the platform layer on paths: each one finds its entries
// by the letter-case rule (listing.cpp), asks the file system (the disk, or a
// preview) and notes what it changed.

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_system.h"
#include "platform/listing.h"
#include "platform/read_ahead.h"

namespace {

// Carries out operations on paths against the file system in use, which is this preview between
// StartPreview and StopPreview. A path is resolved to a Target, its kind is checked, Fs() does the
// work, and the open listings are told once it has succeeded. Errors travel as errno values, with
// 0 for success, until Failed turns one into text. A file move tries a rename first and falls back
// on CopyAcross, which builds the whole copy under a temporary name before the old file goes.
std::unique_ptr<FileSystem> g_pPreview;

bool Failed(std::string& szWhy, int iError) {
  szWhy = SystemErrorText(iError);
  return false;
}

bool ResolveSource(const char* szPath, Target& t, NodeKind eWanted, std::string& szWhy) {
  // A path that cannot be resolved, one that means the directory itself and a missing entry all
  // give the same reason, ENOENT.
  if (!Resolve(szPath, t) || t.bSelf || t.eKind == NODE_MISSING) return Failed(szWhy, ENOENT);
  if (t.eKind == eWanted) return true;
  szWhy = eWanted == NODE_DIR ? "Not a directory" : "Not a regular file";
  return false;
}

bool ResolveNewName(const char* szPath, Target& t, std::string& szWhy) {
  if (!Resolve(szPath, t)) return Failed(szWhy, ENOENT);
  // Existing names in another letter case count as well, since Resolve finds them.
  if (t.bSelf || t.eKind != NODE_MISSING) return Failed(szWhy, EEXIST);
  return true;
}

// Closes both descriptors; false when either close failed.
bool CloseBoth(int iSource, int iTarget) {
  // Both results are taken before they are combined: with the calls inside the &&, a failed first
  // close would leave the second descriptor open.
  bool bSource = SystemClose(iSource);
  bool bTarget = SystemClose(iTarget);
  return bSource && bTarget;
}

// Returns 0 or an errno value. An empty source succeeds at once, with nothing written.
int CopyData(int iSource, int iTarget) {
  char acBlock[64 * 1024];
  for (int iBlock = 0;; ++iBlock) {
    long lRead = SystemRead(iSource, acBlock, sizeof acBlock);
    if (lRead == 0) return 0;
    if (lRead < 0) return EIO;
    // Lets the first block through and fails on the second, so that a partial copy exists to be
    // cleaned up. A file of 70,000 bytes stops after 65,536; one that fits in a single block is
    // copied normally.
    if (ActiveFault() == FAULT_COPY_WRITE_FAILS && iBlock > 0) return ENOSPC;
    // A short write counts as a full disk, even if part of the block was written.
    if (SystemWrite(iTarget, acBlock, static_cast<std::size_t>(lRead)) != lRead) return ENOSPC;
  }
}

// A hidden temporary file in the directory, created exclusively.
int CreateTemporary(const DirHandle& dir, char* szTemp, std::size_t uSize, int& iFile) {
  // Starts as EEXIST so that the loop is entered. Only a name already taken leads to the next
  // number; any other error ends the search, and after 1000 taken names EEXIST itself is returned.
  // On success szTemp holds the name that was created.
  int iError = EEXIST;
  for (int i = 0; i < 1000 && iError == EEXIST; ++i) {
    std::snprintf(szTemp, uSize, ".yrma_2-%d.tmp", i);
    iError = Fs().CreateExclusive(dir, szTemp, true, iFile);
  }
  return iError;
}

// The move where a rename cannot do it: the target lies on another file system.
int CopyAcross(const Target& from, const Target& to) {
  char szTemp[32];
  int iTarget;
  // Made in the target's directory, so that the closing rename stays within one file system and
  // needs no second copy.
  int iError = CreateTemporary(to.Dir(), szTemp, sizeof szTemp, iTarget);
  if (iError) return iError;
  int iSource;
  iError = Fs().OpenRead(from.Dir(), from.szName, iSource);
  if (iError) {
    // Nothing was copied yet, but the temporary file exists and has to be closed and removed.
    SystemClose(iTarget);
    Fs().Remove(to.Dir(), szTemp);
    return iError;
  }
  // Each step runs only while iError is 0, so the first failure is the one reported. The
  // attributes follow the data because a later write would change the modification time again, and
  // the sync comes before the rename so that the final name gets data already flushed.
  iError = CopyData(iSource, iTarget);
  if (!iError && !SystemCopyAttributes(iSource, iTarget)) iError = EIO;
  if (!iError && !SystemSync(iTarget)) iError = EIO;
  // CloseBoth stands first in the condition so that it runs after a failure too; its own failure
  // counts only when there was none before.
  if (!CloseBoth(iSource, iTarget) && !iError) iError = EIO;
  if (!iError) iError = Fs().Rename(to.Dir(), szTemp, to.Dir(), to.szName, false);
  if (iError) {
    Fs().Remove(to.Dir(), szTemp);  // no part of a copy stays behind
    return iError;
  }
  // Last of all: until this call the file is whole under its old name, whatever went wrong above.
  iError = Fs().Remove(from.Dir(), from.szName);
  // The tune must not stay under both names: the complete copy goes again.
  if (iError) Fs().Remove(to.Dir(), to.szName);
  return iError;
}

}  // namespace

bool IsDotName(const char* szName) { return std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0; }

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
  // Fails for the directory itself as well, which has no name to create.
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
  NoteGone(t);
  return true;
}

int GetFileMode(const char* szPath) {
  Target t;
  int iMode;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return -1;
  // Whatever goes wrong, from a missing file to a link, comes back as -1 without a reason.
  return Fs().GetMode(t.Dir(), t.szName, iMode) == 0 ? iMode : -1;
}

bool SetFileMode(const char* szPath, int iMode) {
  Target t;
  if (!Resolve(szPath, t) || t.eKind != NODE_FILE) return false;
  return Fs().SetMode(t.Dir(), t.szName, iMode) == 0;
}

// ---- Moves -----------------------------------------------------------------

bool MoveFileNoReplace(const char* szFrom, const char* szTo, std::string& szWhy) {
  Target from, to;
  if (!ResolveSource(szFrom, from, NODE_FILE, szWhy) || !ResolveNewName(szTo, to, szWhy)) return false;
  // Either fault skips the rename and acts as if the target lay elsewhere. The write fault needs
  // this too, since it can only strike inside CopyData.
  bool bAcross = ActiveFault() == FAULT_MOVE_ACROSS_FILE_SYSTEMS || ActiveFault() == FAULT_COPY_WRITE_FAILS;
  int iError = bAcross ? EXDEV : Fs().Rename(from.Dir(), from.szName, to.Dir(), to.szName, false);
  // Other errors are final: a copy is no answer to a rename that was refused for another reason.
  if (iError == EXDEV) iError = CopyAcross(from, to);
  if (iError) return Failed(szWhy, iError);
  NoteMoved(from, to, NODE_FILE);
  return true;
}

bool RenameDirectory(const char* szFrom, const char* szTo, std::string& szWhy) {
  Target from, to;
  if (!ResolveSource(szFrom, from, NODE_DIR, szWhy) || !ResolveNewName(szTo, to, szWhy)) return false;
  // EXDEV is an ordinary failure here, as directories are not copied.
  int iError = Fs().Rename(from.Dir(), from.szName, to.Dir(), to.szName, false);
  if (iError) return Failed(szWhy, iError);
  NoteMoved(from, to, NODE_DIR);
  return true;
}

// ---- Text files ------------------------------------------------------------

bool ReplaceTextFile(const char* szPath, const char* szTempPath, const std::string& szText, std::string& szWhy) {
  Target doc, temp;
  if (!ResolveSource(szPath, doc, NODE_FILE, szWhy)) return false;
  if (!Resolve(szTempPath, temp) || temp.bSelf) return Failed(szWhy, ENOENT);
  // The temporary file may be absent or left over from before, but a directory or link under its
  // name stops the replacement before anything is written.
  if (temp.eKind != NODE_MISSING && temp.eKind != NODE_FILE) {
    szWhy = std::string(szTempPath) + " is not a regular file";
    return false;
  }
  int iError = Fs().ReplaceWithText(temp.Dir(), temp.szName, doc.Dir(), doc.szName, szText);
  if (iError) return Failed(szWhy, iError);
  // The rename consumed a temporary file that listings may still show.
  if (temp.eKind != NODE_MISSING) NoteGone(temp);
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
  // A file that existed before is in the listings already, so only a new one is announced.
  if (t.eKind == NODE_MISSING) NoteArrived(t.Dir(), t.szName, NODE_FILE);
  return true;
}

// ---- Names -----------------------------------------------------------------

bool IsReservedDeviceName(const char* szBaseName) {
  static const char* const RESERVED[] = {"CON", "PRN", "AUX", "NUL"};
  std::size_t uLength = std::strlen(szBaseName);
  if (uLength == 3) {
    for (const char* szReserved : RESERVED) {
      if (NameIndex::EqualNoCase(szBaseName, szReserved, 3)) return true;
    }
  }
  // Sorts out "COM", "COM0" and "LPT10" by length and digit before the first three letters are
  // compared.
  if (uLength != 4 || szBaseName[3] < '1' || szBaseName[3] > '9') return false;
  return NameIndex::EqualNoCase(szBaseName, "COM", 3) || NameIndex::EqualNoCase(szBaseName, "LPT", 3);
}

// ---- A run that changes nothing --------------------------------------------

void StartPreview() {
  g_pPreview.reset(NewPreviewFileSystem(DiskFileSystem()));
  UseFileSystem(g_pPreview.get());
}

void StopPreview() {
  // The layer goes back to the disk before the preview is destroyed, so that it never points to a
  // freed object. The changes held in the preview are gone afterwards.
  UseFileSystem(nullptr);
  g_pPreview.reset();
}
