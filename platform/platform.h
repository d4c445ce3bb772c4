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
// Nothing is changed through a symbolic link: a link is never listed as a
// directory, never passed through on the way to another entry, and never
// removed, renamed or opened for writing.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#ifdef _WIN32
constexpr char PLATFORM_SEPARATOR = '\\';
#else
constexpr char PLATFORM_SEPARATOR = '/';
#endif

// True for each character that separates the components of a path here.
bool IsPlatformSeparator(char c);

// ---- Directory listings ----------------------------------------------------

struct DirListing;

// Null when the path is not a directory that can be listed.
DirListing* OpenListing(const char* szPath);
// The next entry's name: "." and ".." first, hidden entries (a name that begins
// with '.') left out, the rest in the directory's own order. Null at the end.
const char* NextListingName(DirListing* pListing);
void CloseListing(DirListing* pListing);

// ---- Entries ---------------------------------------------------------------

enum EntryKind { ENTRY_MISSING, ENTRY_DIRECTORY, ENTRY_FILE, ENTRY_OTHER };

// What the path names; a link, a device, a FIFO or a socket is ENTRY_OTHER.
EntryKind GetEntryKind(const char* szPath);

// ---- Files without translation ---------------------------------------------

// A file handle, or -1.
int OpenFileForReading(const char* szPath);
// Creates a file with permission bits 0600; fails when any entry of that name
// exists in any letter case. A handle, or -1.
int CreateFileExclusive(const char* szPath);
// The count of bytes read or written, or -1.
long ReadFileBytes(int iFile, void* pBuffer, std::size_t uCount);
long WriteFileBytes(int iFile, const void* pBuffer, std::size_t uCount);
// Moves the read position forward; false when that fails.
bool SkipFileBytes(int iFile, long lCount);
// False when the file could not be closed cleanly (its data may be lost).
bool CloseFile(int iFile);
// Gives the target the permission bits and modification time of the source.
bool CopyFileAttributes(int iSource, int iTarget);
// Removes a regular file, whatever its own permission bits say.
bool RemoveFile(const char* szPath);

// Permission bits of a regular file, or -1.
int GetFileMode(const char* szPath);
bool SetFileMode(const char* szPath, int iMode);

// ---- Directories -----------------------------------------------------------

// Renames a directory within the tree; never replaces an entry that exists in
// any letter case, and never renames a link. On failure szWhy says why.
bool RenameDirectory(const char* szFrom, const char* szTo, std::string& szWhy);

// ---- Text streams ----------------------------------------------------------

// Opens a text file for reading; false when it cannot be opened.
bool OpenTextInput(std::ifstream& fin, const char* szPath);
// Creates or empties a text file; refuses a link. False when it cannot be opened.
bool OpenTextOutput(std::ofstream& fout, const char* szPath);

// ---- The names this layer remembers ----------------------------------------

// The layer keeps the names of the directories it works in and updates them
// with its own creations, removals and renames, so that a directory is not
// listed again for every file. Call this after the tree was changed by other
// means, or after the current directory changed.
void ForgetDirectoryCaches();
