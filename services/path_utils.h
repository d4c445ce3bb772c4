// Separator handling, directory test, case-insensitive path resolution, and
// paths escaped for a line of a file.
#pragma once

#include <string>
#include <system_error>

// Every path buffer of the converter holds this many characters, terminator included.
constexpr int BUFF_LEN = 1024;

// The value of each kind is its separator character.
enum slash_type { BACKSLASH = 92, FORWARDSLASH = 47 };

// The kind that a run uses: this system's own separator.
extern const slash_type RUN_SLASH;

// Rewrites every separator of the path to the given kind; returns the path.
char* SlashMaster(char* szPath, slash_type eSlash);

// True when a listing of the path can be opened (links are never listed).
bool IsDir(const char* szPath);

// Upper-cases the path, drops a trailing separator, then rewrites every
// component to the spelling the listing reports. Null when not found; when
// that is because a directory on the way could not be read, *pError (when
// given) holds the cause, and no error when the path simply does not exist.
char* FindPath(char* szPath, slash_type eSlash, std::error_code* pError = nullptr);

// A path that the converter has built in, its separators of either kind:
// put into szPath (BUFF_LEN characters) with the run's separators, then
// found as FindPath finds it, with the same result.
char* FindBuiltInPath(const char* szBuiltIn, char* szPath, std::error_code* pError = nullptr);

// What a text escaped for one line of a file (the map, the error log) makes
// of this system's separators. Wherever a backslash is no separator, it is
// escaped like the other characters that would break a line apart.
enum EscapeForm {
  ESCAPE_TEXT,          // no path: every backslash is escaped
  ESCAPE_PATH,          // the separators stay as they are
  ESCAPE_SLASHED_PATH,  // every separator becomes '/', the same on every system
};

// The text with each tab, line feed, carriage return and backslash written
// as \t, \n, \r and \\, so that it takes one line and can be read back.
std::string EscapedForLine(const char* szText, EscapeForm eForm);
