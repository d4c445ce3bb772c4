// Texts as the tests compare them: lines, sorted lists, paths written with
// '/', and what differs between the systems in the texts the converter
// prints and writes (its separator, its line end, on Windows UTF-16 names).
// Every path and text here is UTF-8, on both systems.
#pragma once

#include <string>
#include <vector>

// ---- Lines and plain texts -----------------------------------------------------

// ASCII letters only; written out for the tests rather than taken from the
// program, so that an expectation does not lean on the rule it checks.
std::string Upper(std::string text);
std::vector<std::string> Lines(const std::string& text);  // cut at '\n'; a final '\n' starts no line
std::vector<std::string> Sorted(std::vector<std::string> lines);

// The lines of one list that the other lacks, as multisets, a line each;
// "" when both hold the same lines in any order.
std::string LinesDiff(std::vector<std::string> want, std::vector<std::string> have);

// The names of a path cut at '/'; an empty name where two slashes meet or at an end.
std::vector<std::string> NamesOf(const std::string& path);
std::string Join(const std::string& dir, const std::string& name);  // with '/' unless dir is ""
std::string NameOf(const std::string& path);                        // behind the last '/'
std::string ParentOf(const std::string& path);                      // before the last '/', "" without one
std::string Without(std::string text, char c);
bool StartsWith(const std::string& text, const std::string& start);
bool EndsWith(const std::string& text, const std::string& end);

// ---- What differs between the systems ---------------------------------------

// The path with every '/' turned into this system's separator, as the
// converter prints and logs it: P("./GAMES/A-F/x.sid") is .\GAMES\A-F\x.sid
// on Windows.
std::string P(const std::string& posixStylePath);

// The path P() gives, as a line of the error log holds it: a tab, a line
// feed and a carriage return written \t, \n and \r, and where a backslash
// is part of a name (not on Windows) it is written \\.
std::string LogPath(const std::string& posixStylePath);

// A message that ends with the system's reason in parentheses, as the
// converter gives it: "start (reason)". On POSIX the reason is this one;
// Windows words its reasons its own way, so there the one that actual gives
// is taken when there is one.
std::string WithReason(const std::string& start, const std::string& posixReason, const std::string& actual);

// The line end that text streams write to disk here: "\n", or "\r\n" on Windows.
std::string NL();

// The bytes of a text file written here holding these lines: every "\n" as NL().
std::string TextBytes(const std::string& lines);

// The other way: the lines of a text file written here, every NL() read back
// as "\n". Bytes that no text stream here writes (a line feed alone on
// Windows) are given back as they are, so that a comparison shows them.
std::string AsLines(const std::string& bytes);

// The lines of a text file written here; none when it does not exist.
std::vector<std::string> FileLines(const std::string& path);

#ifdef _WIN32
// UTF-8 to UTF-16; throws on bytes that are no UTF-8.
std::wstring Wide(const std::string& text);
// UTF-16 to UTF-8; a unit that UTF-8 cannot carry (an unpaired surrogate)
// comes out as \uXXXX, as the converter shows it.
std::string Utf8(const std::wstring& text);
#endif
