// Inside the Windows adapters: how they take <windows.h>, and the calls that
// more than one of their rooms makes the same way. Only the sources
// platform/system/windows_*.cpp include it, before any other header of the
// system. The converter's paths are UTF-8; the adapters speak UTF-16 to the
// system through its wide functions only, converting at the edge and
// refusing any name that does not survive the round trip, so that no
// look-alike of a name ever reaches the system.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // libstdc++ may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <system_error>

// ---- Names between UTF-8 and UTF-16 ----
// UTF-8 to UTF-16; false for bytes that are no UTF-8.
bool ToWide(const std::string& strText, std::wstring& wstrOut);
// UTF-16 to UTF-8; false for a name with an unpaired surrogate.
bool ToUtf8(const wchar_t* wszText, std::string& strOut);
// A name that cannot be carried as UTF-8, shown with each unit that cannot as \uXXXX.
std::string ShownName(const wchar_t* wszName);

// ---- Errors ----
// The error of a call that failed: the errno value that stands for the cause,
// where one does, otherwise the code of Windows, whose message is the
// system's own text. A failure that gives no code stays a failure.
std::error_code ErrorOf(DWORD dwError);
// The error of the call that failed last in this thread.
std::error_code LastError();

// ---- Paths, entries and open files ----
// The absolute path in the form that Windows takes as it is; empty when the
// path cannot be made absolute.
std::wstring LiteralPath(const std::wstring& wstrPath);
// INVALID_FILE_ATTRIBUTES when the entry cannot be looked at.
DWORD AttributesOf(const std::wstring& wstrPath);
// The handle under a descriptor of the C runtime.
HANDLE HandleOf(int iFile);
// A descriptor of the C runtime over the handle, which it then owns; the
// handle is closed when none can be made.
std::error_code DescriptorOf(HANDLE hFile, int iFlags, int& iFile);
// Every byte, however few each write takes; a write that stores nothing
// means no room.
std::error_code WriteEveryByte(HANDLE hFile, const std::string& strBytes);

// The file goes once its last handle is closed.
void DeleteOnClose(HANDLE hFile);
// Whether two descriptions are of the very same file.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);
// Whether the name still holds the very file described.
bool NameStillHoldsFile(const std::wstring& wstrPath, const BY_HANDLE_FILE_INFORMATION& file);
