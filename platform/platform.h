// What the converter needs from the operating system. This layer is the only
// code that knows which system it runs on.
//
// Every access by path treats ASCII letter case as insignificant, as the
// collection's home file systems do: a component reaches the entry of the very
// spelling when there is one, otherwise the first entry of its directory that
// matches without regard to ASCII case. While a listing of a directory is
// open, its most recently reported entry wins over both, so that a file is
// reached as the listing reported it even after the converter changed the case
// of its path. Bytes from 0x80 up are compared exactly.
//
// While a listing is open, the layer works inside that directory through an
// open handle and finds names in what the listing read, so that a call costs
// no resolution of the whole path by the system.
//
// Nothing is changed through a symbolic link: a link is never listed as a
// directory, never passed through on the way to another entry, and never
// removed, renamed or opened for writing.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/names.h"

class FileSystem;

// ---- What the layer remembers ----------------------------------------------

struct LayerState;

// While it lives, the layer remembers in it what it needs from one call to the
// next: the file system in use, who watches the moves, the open and kept
// listings and what this run changed in their directories, the directory
// looked up last and the reader ahead. Every operation below works within the
// one made last that still lives; at its end it forgets all of it (closing
// what is still open), and the one before works again. What the one before
// holds open does not follow the changes made meanwhile: nothing of it should
// be. The program makes one before anything else, the passes of a run one of
// their own (PassFileSystem), and each test one of its own, so that none
// inherits what another left.
class LayerMemory {
 public:
  LayerMemory();
  ~LayerMemory();
  LayerMemory(const LayerMemory&) = delete;
  LayerMemory& operator=(const LayerMemory&) = delete;

 private:
  std::unique_ptr<LayerState> pState_;
  LayerState* pOuter_;
};

// ---- Errors ----------------------------------------------------------------

// A call that can fail gives a std::error_code: none when it did what it
// says, else the cause, whose message() is the text that a line shows.

// The error of a path that names nothing of what was asked for (no entry, or
// one of another kind): no failure of the system, so no line needs to show it.
std::error_code NothingThere();
bool IsNothingThere(const std::error_code& error);
// The error of an entry that is no regular file (a link, a FIFO, a
// device...), or of a name that no longer holds the file this run wrote there.
std::error_code NotARegularFile();

// ---- Directory listings ----------------------------------------------------

struct DirListing;

// Opens a listing of the directory that the path names: NothingThere() when
// it names none, the cause when the directory, or one on the way to it, could
// not be opened or read whole. The listing reports what the directory held
// when it was opened: a name that this run brings into it or gives to one of
// its entries is never reported, and an entry removed in the meantime is not
// either.
std::error_code OpenListing(const char* szPath, DirListing*& pListing);
// The same, null whenever there is no listing.
DirListing* OpenListing(const char* szPath);
// The next entry's name: "." and ".." first, hidden entries (a name that begins
// with '.', on Windows one with the hidden attribute) left out, the rest in the
// directory's own order. Null at the end.
const char* NextListingName(DirListing* pListing);
// The names of the directory that the system gave in a form the converter
// cannot use unchanged, shown with their odd parts escaped; each once, then null.
const char* NextUnreadableName(DirListing* pListing);
void CloseListing(DirListing* pListing);

// The name of the first entry of the directory, in its listing order, that
// matches szName without regard to ASCII case: what a listing read now would
// give, the names this run gave in the directory included. It comes from the
// open listing of the directory when there is one, so that it costs no
// reading of the directory. NothingThere() when none matches or there is no
// such directory, the cause when the directory could not be read.
std::error_code FindEntryNoCase(const char* szDir, const char* szName, std::string& strFound);
// From now until ReleaseKeptListings, a directory that FindEntryNoCase reads
// stays an open listing, followed through this run's changes: a pass that
// looks up many names in a few directories reads each of them once.
void KeepListings();
void ReleaseKeptListings();

// ---- Entries ---------------------------------------------------------------

enum EntryKind { ENTRY_MISSING, ENTRY_DIRECTORY, ENTRY_FILE, ENTRY_OTHER };

// What the path names; a link, a device, a FIFO or a socket is ENTRY_OTHER.
// An error when that cannot be told, because a directory on the way or the
// entry's own kind could not be read: eKind is then ENTRY_MISSING, but the
// entry may well be there.
std::error_code GetEntryKind(const char* szPath, EntryKind& eKind);

// ---- Files without translation ---------------------------------------------

// Opens a regular file (or a directory, whose read then fails) for reading.
std::error_code OpenFileForReading(const char* szPath, int& iFile);
// Creates a file with permission bits 0600; fails with EEXIST when any entry
// of that name exists in any letter case.
std::error_code CreateFileExclusive(const char* szPath, int& iFile);
// uDone is the count of bytes read or written; a read of none is the end.
std::error_code ReadFileBytes(int iFile, void* pBuffer, std::size_t uCount, std::size_t& uDone);
std::error_code WriteFileBytes(int iFile, const void* pBuffer, std::size_t uCount, std::size_t& uDone);
// Moves the read position forward.
std::error_code SkipFileBytes(int iFile, long lCount);
// An error when the file could not be closed cleanly (its data may be lost);
// it is closed all the same.
std::error_code CloseFile(int iFile);
// Gives the target the permission bits and modification time of the source.
std::error_code CopyFileAttributes(int iSource, int iTarget);
// Removes a regular file, whatever its own permission bits say.
std::error_code RemoveFile(const char* szPath);

// Permission bits of a regular file.
std::error_code GetFileMode(const char* szPath, int& iMode);
std::error_code SetFileMode(const char* szPath, int iMode);

// ---- Moves -----------------------------------------------------------------

// Moves a regular file to a new path by renaming it: the file itself goes,
// with its data, permission bits, times and owner. Never replaces an entry
// that exists in any letter case. Only where the target lies on another file
// system is the file copied: whole into a hidden temporary file there, flushed
// to the disk, renamed into place, and only then the old file removed; no
// part of a copy is ever left under the target's name. On failure the file is
// whole under its old name.
std::error_code MoveFileNoReplace(const char* szFrom, const char* szTo);

// Renames a directory within the tree; never replaces an entry that exists in
// any letter case, and never renames a link.
std::error_code RenameDirectory(const char* szFrom, const char* szTo);

// Who is told of every move, with the paths of both names on the disk:
// just before it is made, so that a record of it can come first, and again
// when it then failed.
class MoveWatcher {
 public:
  virtual ~MoveWatcher() = default;
  // False refuses the move: it is not made, and it fails.
  virtual bool AboutToMove(const char* szOld, const char* szNew) = 0;
  // The move announced last was not made.
  virtual void MoveFailed(const char* szOld, const char* szNew) = 0;
};

// ---- Text files ------------------------------------------------------------

// Replaces the content of a regular file by strText (line feeds written as
// text lines end here): written whole to the temporary file, flushed to the
// disk, given the file's permission bits and renamed over it, so that the
// file is whole at every instant, with its old text or its new one. Neither
// the file nor the temporary file may be a link: TemporaryNotARegularFile()
// when the temporary file is anything but a regular file.
std::error_code ReplaceTextFile(const char* szPath, const char* szTempPath, const std::string& strText);
std::error_code TemporaryNotARegularFile();

// An output stream over a text file of the run's own (the error log): it
// writes through the descriptor that OpenTextOutput opened, and nothing
// else; each '\n' is written as text lines end here.
class TextOutputFile : public std::ostream {
 public:
  TextOutputFile();
  ~TextOutputFile() override;
  TextOutputFile(const TextOutputFile&) = delete;
  TextOutputFile& operator=(const TextOutputFile&) = delete;
  // Takes over a descriptor that OpenTextOutput opened.
  void Attach(int iFile);
  bool is_open() const;
  // Writes what is held back and closes; sets failbit when that failed.
  void close();
  // Why something written was lost; no error while nothing was.
  std::error_code Failure() const;
  class Buffer;

 private:
  std::unique_ptr<Buffer> pBuffer_;
};

// Opens a text file of the run's own, empty, in one step that refuses a link
// and anything but a regular file. A file whose name has other links is not
// emptied (that would empty it elsewhere too): the name gets a new file. A
// missing file is created with the permission bits of any new file.
std::error_code OpenTextOutput(TextOutputFile& fout, const char* szPath);
// Puts what was written to a closed file on the disk, so that a power cut
// after the run does not take it.
std::error_code SyncFile(const char* szPath);

// ---- The walk of a tree ------------------------------------------------------

// The one way the collection's tree is walked, which the reader ahead
// follows step for step: depth first from the top, each directory's entries
// in the order its listing gives them ("." and ".." left out), each one
// taken by its step before the next one is met.
enum WalkStep {
  WALK_PAST,   // left alone: a link, a FIFO, a device, a name gone since
  WALK_INTO,   // a directory: walked at once, before the entries after it
  WALK_OFFER,  // a regular file: offered for renaming
};
// Whether the walk reaches an entry: its path (the directory's path, one
// separator, its name) is shorter than uPathLimit characters. One that it
// does not reach is left out, and said.
bool WalkReaches(std::size_t uDirLength, std::size_t uNameLength, std::size_t uPathLimit);
// The step of an entry that the walk reaches.
WalkStep WalkStepOf(EntryKind eKind);

// ---- Reading ahead -----------------------------------------------------------

// The most bytes of a file's start that are read ahead.
constexpr std::size_t FILE_START_MAX = 64;

struct ReadAheadSettings {
  int iJobs = 1;                // reads in flight; 1: none ahead, one thing at a time
  std::size_t uWindow = 1024;   // files listed ahead of the walk at most
  int iAheadMs = 500;           // no more than the walk takes in so long; 0: no such bound
  std::size_t uStartBytes = 0;  // of each regular file, up to FILE_START_MAX
};

// From now until StopReadAhead, a reader runs ahead of the walk of the tree
// below szTop, as WalkReaches (with uPathLimit) and WalkStepOf lead it. It
// lists each directory once, which the walk's OpenListing then adopts, and
// reads the start of each regular file, which FileStart then gives. It
// changes nothing and decides nothing: what the walk asks that it did not
// prepare, the walk does itself.
void StartReadAhead(const char* szTop, const ReadAheadSettings& settings, std::size_t uPathLimit);
void StopReadAhead();

// A file opened to read its start: by the reader ahead when it has read
// this very entry already, else now. Closed when the object goes.
class FileStart {
 public:
  FileStart() = default;
  ~FileStart() { Release(); }
  FileStart(const FileStart&) = delete;
  FileStart& operator=(const FileStart&) = delete;
  // Opens the regular file (or a directory, whose read then fails) to read
  // uCount bytes (up to FILE_START_MAX) of its start.
  std::error_code Open(const char* szPath, std::size_t uCount);
  // Those bytes, in one read; uRead is the count read.
  std::error_code TakeBytes(void* pBuffer, std::size_t& uRead);
  // Closes the file it opened itself and forgets what the reader found.
  void Release();

 private:
  int iFile_ = -1;
  std::size_t uCount_ = 0;
  bool bAhead_ = false;  // what the reader found is below
  long lAheadRead_ = -1;
  std::error_code aheadError_;
  char acAhead_[FILE_START_MAX] = {};
};

// ---- Where the passes of a run work -----------------------------------------

enum PassGround {
  ON_THE_DISK,   // the disk itself
  IN_A_PREVIEW,  // nothing is changed on the disk: every change is kept in
                 // memory, and every access sees the disk as those changes
                 // would leave it
};

// The passes' own memory of the layer: while it lives, every operation works
// on the ground chosen, and the watcher (null: nobody) is told of every move.
// A preview's changes go with it, and so does all that the passes' listings
// and reader learnt. No listing may be open when it begins, and no other one
// may live at the same time.
class PassFileSystem {
 public:
  PassFileSystem(PassGround eGround, MoveWatcher* pWatcher);
  ~PassFileSystem();
  PassFileSystem(const PassFileSystem&) = delete;
  PassFileSystem& operator=(const PassFileSystem&) = delete;

 private:
  LayerMemory memory_;
};

// ---- The process -----------------------------------------------------------

// Makes the console show the converter's texts (UTF-8) as they are.
void PrepareConsole();
// The command-line arguments after the program's name, in UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// ---- A file the user names -------------------------------------------------

// A file outside the collection that the user names, such as a map. Its path
// is the user's, taken exactly as typed: no letter-case rule applies, and the
// system finds the directories on the way, links included. The file itself is
// never a link and only ever a regular file of one name.
struct UserFile {
  std::string strPath;  // as typed
  std::string strDir;   // where the system found its directory
  std::string strName;  // the path's last component
  int iDir = -1;        // the directory's descriptor, where the system has one
  int iFile = -1;       // open for reading and appending
};

// Opens the directory that the path names the file in; an error when there
// is none or the path names no file in it.
std::error_code OpenUserDirectory(const char* szPath, UserFile& file);
// Whether that directory is the current one or lies below it, decided by the
// directories themselves, not by the text of their paths; an error when that
// cannot be told.
std::error_code UserDirectoryIsInCurrentTree(const UserFile& file, bool& bInside);
// Opens the file for reading and appending in one step; with bCreate only a
// file that does not exist yet is made. NothingThere() for a file that is
// missing (without bCreate); NotARegularFile() for a link, anything but a
// regular file, or a file that has other names.
std::error_code OpenUserFile(UserFile& file, bool bCreate);
// The file's size in bytes.
std::error_code UserFileSize(const UserFile& file, long long& llSize);
// Reads from the given offset; uRead is the count of bytes read.
std::error_code ReadUserFileAt(const UserFile& file, long long llOffset, void* pBuffer, std::size_t uCount,
                               std::size_t& uRead);
// Adds the bytes at the file's end with one write; an error when they were
// not all written.
std::error_code AppendToUserFile(const UserFile& file, const std::string& strBytes);
// Puts the file's data on the disk.
std::error_code SyncUserFile(const UserFile& file);
// Closes the file and its directory; an error when the file's close failed.
std::error_code CloseUserFile(UserFile& file);
// The whole content of a regular file that the user names.
std::error_code ReadUserFile(const char* szPath, std::string& strBytes);

// The whole content of the user's file, open by OpenUserFile.
std::error_code ReadWholeUserFile(const UserFile& file, std::string& strBytes);

// Whether an entry named after the user's file with the suffix added lies
// beside it, in any form: a file, a directory, a link.
bool UserFileBesideExists(const UserFile& file, const std::string& strSuffix);

// Gives the user's file, open by OpenUserFile, its new content strNew in
// one step, and keeps what it held, strOld, beside it in a new file named
// after it with strKeepSuffix added. The kept copy is created exclusively
// (it never replaces anything) with the old text and times; the new text is
// written to a new temporary file there; both get the file's permission
// bits (and its owner, where the system lets), are flushed to the disk, and
// the temporary file is renamed over the file, which must still be the very
// file opened and as long as strOld. So the file is whole at every instant,
// with its old text or its new one. On a failure the file is as it was,
// nothing written is left behind, and the error says why: KeptCopyExists()
// when an entry of the kept copy's name exists (nothing was written), and
// ChangedMeanwhile() when the file is no longer the one opened or as long.
// The file itself is closed in every case; CloseUserFile still closes the rest.
std::error_code UpdateUserFile(UserFile& file, const std::string& strNew, const std::string& strKeepSuffix,
                               const std::string& strOld);
std::error_code KeptCopyExists();
std::error_code ChangedMeanwhile();

// ---- Interruptions ---------------------------------------------------------

// From now on an interruption (POSIX: SIGINT, SIGTERM, SIGHUP; Windows:
// Ctrl+C, Ctrl+Break, closing the console) only asks the run to stop before
// its next move; a second one ends the process at once. A signal that was
// ignored when the program started stays ignored.
void CatchInterruptions();
// True once an interruption asked the run to stop.
bool Interrupted();
// Ends the process as an interrupted program ends (POSIX: by the very signal;
// Windows: exit status 130), once the console output is written.
[[noreturn]] void EndAsInterrupted();
