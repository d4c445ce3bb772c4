// Inside the platform layer: what the portable part asks of a file system.
// Each system implements it for its disk (system_posix.cpp,
// system_windows.cpp); a preview implements it again on top of the disk,
// keeping every change in memory (preview.cpp). Every call names an entry by
// the directory that holds it and its name there, exactly as on the disk: the
// letter-case rule is applied before, by the portable part.
#pragma once

#include <fstream>
#include <string>

#include "platform/name_index.h"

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

// Results are 0 or an errno value; where a system has no errno value for a
// cause, ERROR_OF_SYSTEM and SystemErrorText() tell it.
constexpr int ERROR_OF_SYSTEM = -1;

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // False in a preview: nothing there ever changes the disk.
  virtual bool ChangesTheDisk() const = 0;
  // True where the system itself finds a name in any letter case.
  virtual bool NamesIgnoreCase() const = 0;

  // ".", "..", or a root such as "/"; strStart is also the handle's path.
  virtual int OpenStart(const std::string& strStart, DirHandle& dir) = 0;
  // A directory inside another one; never through a link.
  virtual int OpenDir(const DirHandle& parent, const char* szName, DirHandle& dir) = 0;
  // One more handle on the same directory.
  virtual int Reopen(const DirHandle& dir, DirHandle& again) = 0;
  virtual void CloseDir(DirHandle& dir) = 0;
  // Every entry but ".", ".." and hidden ones, in the directory's own order.
  virtual int List(const DirHandle& dir, ListSink& sink) = 0;

  // NODE_MISSING when there is no entry of exactly that name; a link is NODE_LINK.
  virtual NodeKind KindOf(const DirHandle& dir, const char* szName) = 0;
  virtual int OpenRead(const DirHandle& dir, const char* szName, int& iFile) = 0;
  // Permission bits 0600; fails when the name exists. A hidden file when asked.
  virtual int CreateExclusive(const DirHandle& dir, const char* szName, bool bHidden, int& iFile) = 0;
  // Without bReplace an existing target is never replaced.
  virtual int Rename(const DirHandle& from, const char* szFrom, const DirHandle& to, const char* szTo,
                     bool bReplace) = 0;
  // A regular file, whatever its own permission bits say.
  virtual int Remove(const DirHandle& dir, const char* szName) = 0;
  virtual int GetMode(const DirHandle& dir, const char* szName, int& iMode) = 0;
  virtual int SetMode(const DirHandle& dir, const char* szName, int iMode) = 0;
  // Writes strText (line feeds as this system ends text lines) whole into the
  // temporary file, flushes it to the disk, gives it the permission bits of
  // the target and renames it over the target.
  virtual int ReplaceWithText(const DirHandle& tempDir, const char* szTemp, const DirHandle& dir, const char* szName,
                              const std::string& strText) = 0;
  // Creates or empties a text file.
  virtual bool OpenTextOutput(const DirHandle& dir, const char* szName, std::ofstream& fout) = 0;
  // Puts the file's data on the disk.
  virtual int Sync(const DirHandle& dir, const char* szName) = 0;
};

// The disk of this system, and what it offers besides.
FileSystem& DiskFileSystem();
// A preview over the disk; the caller owns it.
FileSystem* NewPreviewFileSystem(FileSystem& disk);

// ---- Descriptors, the same in a preview (which only ever reads) ----
long SystemRead(int iFile, void* pBuffer, std::size_t uCount);
long SystemWrite(int iFile, const void* pBuffer, std::size_t uCount);
bool SystemSkip(int iFile, long lCount);
bool SystemClose(int iFile);
bool SystemSync(int iFile);
bool SystemCopyAttributes(int iSource, int iTarget);

// How many characters of the path name a root of this system ("/", "C:\"), or 0.
std::size_t SystemRootLength(const char* szPath);
std::string SystemErrorText(int iError);
// Whether the current user may create, rename and remove entries in the directory.
bool SystemMayChange(const DirHandle& dir);
// Makes the system's next renames behave as on a file system that refuses
// the no-replace flag (a seam for tests).
void SystemRefuseNoReplaceFlag(bool bRefuse);
