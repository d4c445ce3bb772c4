// Inside the platform layer: what the portable part asks of a file system.
// Each system implements it for its disk, and a preview implements it again
// on top of the disk, keeping every change in memory. Every call names an
// entry by the directory that holds it and its name there, exactly as on the
// disk: the letter-case rule is applied before, by the portable part.
//
// An operation that can fail gives a std::error_code: an errno value of
// std::generic_category() where one stands for the cause, otherwise a code of
// the system's own whose message() is the system's text. No code is no error.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "platform/platform.h"  // the errors that no errno value says

// What an entry is; NODE_UNKNOWN until asked where a listing did not say.
enum NodeKind : unsigned char { NODE_MISSING, NODE_UNKNOWN, NODE_DIR, NODE_FILE, NODE_LINK, NODE_OTHER };

// The error of an errno value; 0 gives no error.
inline std::error_code ErrnoError(int iErrno) { return std::error_code(iErrno, std::generic_category()); }

// The kind of an entry whose look-up failed with this error: none, when the
// entry is simply not there; otherwise the error stands, and so does the entry.
inline std::error_code KindNotRead(const std::error_code& error, NodeKind& eKind) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    eKind = NODE_MISSING;
    return {};
  }
  eKind = NODE_UNKNOWN;
  return error;
}

// What tells one file from every other of its system, whatever name it bears
// now: the device or volume, and the file's number there.
struct FileId {
  unsigned long long uVolume = 0;
  unsigned long long uFile = 0;
  bool operator==(const FileId& other) const { return uVolume == other.uVolume && uFile == other.uFile; }
  bool operator!=(const FileId& other) const { return !(*this == other); }
};

// A directory the layer works in.
struct DirHandle {
  std::string strPath;  // as the converter sees it, from where it started ("." ...)
  std::string strDisk;  // where it lies on the disk; differs from strPath only in a preview
  int iFd = -1;         // an open descriptor, where the system works relative to one
};

// Receives the entries of a listing.
class ListSink {
 public:
  virtual ~ListSink() = default;
  virtual void Entry(const char* szName, NodeKind eKind) = 0;
  // A name that the system reports in a form this layer cannot hand on unchanged.
  virtual void Unreadable(const std::string& strShown) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // False in a preview: nothing there ever changes the disk.
  virtual bool ChangesTheDisk() const = 0;
  // True where the system itself finds this entry of the directory by its
  // name in another letter case too (exFAT, vfat, NTFS, ext4 with case
  // folding; on Windows always).
  virtual bool FoldsCase(const DirHandle& dir, const char* szName) = 0;

  // ".", "..", or a root such as "/"; strStart is also the handle's path.
  virtual std::error_code OpenStart(const std::string& strStart, DirHandle& dir) = 0;
  // A directory inside another one; never through a link.
  virtual std::error_code OpenDir(const DirHandle& parent, const char* szName, DirHandle& dir) = 0;
  // One more handle on the same directory.
  virtual std::error_code Reopen(const DirHandle& dir, DirHandle& again) = 0;
  virtual void CloseDir(DirHandle& dir) = 0;
  // Every entry but ".", ".." and hidden ones, in the directory's own order.
  virtual std::error_code List(const DirHandle& dir, ListSink& sink) = 0;
  // Whether the current user may create, rename and remove entries in the directory.
  virtual bool MayChange(const DirHandle& dir) = 0;

  // NODE_MISSING when there is no entry of exactly that name; a link is
  // NODE_LINK. An error when the kind could not be read (eKind is then
  // NODE_UNKNOWN): such an entry is there, and never taken for a missing one.
  virtual std::error_code KindOf(const DirHandle& dir, const char* szName, NodeKind& eKind) = 0;
  virtual std::error_code OpenRead(const DirHandle& dir, const char* szName, int& iFile) = 0;
  // Permission bits 0600; fails when the name exists. A hidden file when asked.
  virtual std::error_code CreateExclusive(const DirHandle& dir, const char* szName, bool bHidden, int& iFile) = 0;
  // Replaces an entry of the target's name.
  virtual std::error_code Rename(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo) = 0;
  // Never replaces an entry of the target's name where the file system can
  // refuse that by itself; EINVAL or ENOSYS where it cannot.
  virtual std::error_code RenameNoReplace(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                          const char* szTo) = 0;
  // A regular file, whatever its own permission bits say.
  virtual std::error_code Remove(const DirHandle& dir, const char* szName) = 0;
  virtual std::error_code GetMode(const DirHandle& dir, const char* szName, int& iMode) = 0;
  virtual std::error_code SetMode(const DirHandle& dir, const char* szName, int iMode) = 0;
  // Writes strText (line feeds as this system ends text lines) whole into the
  // temporary file, flushes it to the disk, gives it the permission bits of
  // the target and renames it over the target.
  virtual std::error_code ReplaceWithText(const DirHandle& tempDir, const char* szTemp, const DirHandle& dir,
                                          const char* szName, const std::string& strText) = 0;
  // A file of the run's own, opened for writing and empty, in one step that
  // refuses a link and anything but a regular file; a name that has other
  // links gets a new file instead of being emptied; a missing one is created
  // with iMode (less the user's mask).
  virtual std::error_code OpenOwnFile(const DirHandle& dir, const char* szName, int iMode, int& iFile) = 0;
  // Puts the file's data on the disk.
  virtual std::error_code SyncEntry(const DirHandle& dir, const char* szName) = 0;
  // The file that the name holds now; a link is not followed.
  virtual std::error_code IdOfEntry(const DirHandle& dir, const char* szName, FileId& id) = 0;

  // ---- Open files; in a preview only files opened for reading ----
  // uRead is 0 at the end of the file.
  virtual std::error_code Read(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uRead) = 0;
  virtual std::error_code Write(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uWritten) = 0;
  // Moves the read position by so many bytes.
  virtual std::error_code Skip(int iFile, long lCount) = 0;
  virtual std::error_code Close(int iFile) = 0;
  // Puts the file's data on the disk.
  virtual std::error_code Sync(int iFile) = 0;
  // Gives the target the permission bits and modification time of the source.
  virtual std::error_code CopyAttributes(int iSource, int iTarget) = 0;
  // The file opened, wherever its name has gone since.
  virtual std::error_code IdOfOpen(int iFile, FileId& id) = 0;
};

// The disk of this system, and what it offers besides.
FileSystem& DiskFileSystem();
// A preview over the disk; the caller owns it.
FileSystem* NewPreviewFileSystem(FileSystem& disk);

// Makes room for this many open handles in the process now, while only this
// thread runs: a system that grows its table of handles while threads run
// first waits for every thread to pass a quiet point (on Linux some tens of
// milliseconds, each time the table doubles).
void ReserveHandles(std::size_t uCount);

// Called first in each thread of the layer's own: an interruption then
// reaches the program's own thread only, as it would without them.
void KeepInterruptionsFromThisThread();

// How many characters of the path name a root of this system ("/", "C:\"), or 0.
std::size_t SystemRootLength(const char* szPath);
