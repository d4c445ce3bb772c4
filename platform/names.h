// Names and paths as text, by the rules of this layer: the separators, the
// end of a text line, the dot entries, the names that Windows keeps for
// devices, the joining of a path and ASCII letter case. Nothing here calls
// the system, so the system sources use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
constexpr char PLATFORM_SEPARATOR = '\\';
constexpr const char* TEXT_LINE_END = "\r\n";
#else
constexpr char PLATFORM_SEPARATOR = '/';
constexpr const char* TEXT_LINE_END = "\n";
#endif

// True for each character that separates the components of a path here: the
// forward slash everywhere, and on Windows the backslash as well.
inline bool IsPlatformSeparator(char c) { return c == '/' || (PLATFORM_SEPARATOR == '\\' && c == '\\'); }

// True for "." and "..", which every listing reports first.
bool IsDotName(const char* szName);

// True for a base name that Windows keeps for a device (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9) in any ASCII letter case: a file of that name,
// whatever its extension, cannot be made there.
bool IsReservedDeviceName(const char* szBaseName);
// True for a name that Windows takes for a device: its base name (up to a
// '.' or ':', blanks at its end not counted) is one of those.
bool NamesAReservedDevice(const char* szName);

// True for a character that this system takes apart inside a path: its
// separators, and on Windows the ':' of drives and streams.
inline bool IsSpecialInPaths(char c) { return IsPlatformSeparator(c) || (PLATFORM_SEPARATOR == '\\' && c == ':'); }
// True for a name that this system takes for a device inside a path: on
// Windows one that NamesAReservedDevice gives; elsewhere every such name is
// an ordinary one.
inline bool IsDeviceInPaths(const char* szName) { return PLATFORM_SEPARATOR == '\\' && NamesAReservedDevice(szName); }

// The path of an entry of a directory: one separator between them.
std::string JoinedPath(const std::string& strDir, const char* szName);

// ---- ASCII letter case -------------------------------------------------------
// The only letter case the converter knows: bytes from 0x80 up are no letters
// and stay as they are.

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b, std::size_t uLength);
// A 64-bit hash of the name in upper case: every letter case of a name has one.
std::uint64_t HashNoCase(const char* szName, std::size_t uLength);
// The text with every ASCII letter in upper case: one spelling for all.
std::string AsciiUpperCased(std::string strText);
std::string AsciiLowerCased(std::string strText);
