// Inside the POSIX adapters: the calls that more than one of their rooms
// makes the same way. Only the sources platform/system/posix_*.cpp include it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <system_error>

// The error that errno holds now.
std::error_code LastError();
// The error of a call that gives a negative value and sets errno when it fails.
std::error_code ErrorOf(long long llResult);

// A read that a signal does not cut short; -1 on failure.
ssize_t ReadSome(int iFile, void* pBuffer, std::size_t uCount);
// A write that a signal does not cut short; -1 on failure.
ssize_t WriteSome(int iFile, const void* pBuffer, std::size_t uCount);
// Every byte of the text, however few each write takes; a write that stores
// nothing means no room.
std::error_code WriteEveryByte(int iFile, const std::string& strText);

// The same file: one device, one inode.
bool SameFile(const struct stat& a, const struct stat& b);
// Opens the entry with these flags and flushes it to the disk.
std::error_code SyncAt(int iDir, const char* szName, int iFlags);
// True when the name in the directory is still the very file opened.
bool NameStillHolds(int iDir, const char* szName, const struct stat& opened);
// Removes the name when it still holds the file this run made there.
void RemoveOwnFile(int iDir, const char* szName, const struct stat& made);
