// Lists of paths that users keep outside the collection (playlists,
// favourites, plain lists of paths), as text: which bytes of a list are
// paths, and the names of one path as the list writes it. Every byte that is
// no path, and every byte of a path that no new name replaces, stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum ListFormat {
  LIST_M3U,    // .m3u, .m3u8: every line that is not empty and does not begin with '#'
  LIST_PLS,    // .pls: the value of each FileN= line
  LIST_PLAIN,  // anything else: every whole line
};

// The format of a list by its file name's extension, in any letter case.
ListFormat ListFormatOf(const std::string& strFileName);

struct TextSpan {
  std::size_t uStart = 0;
  std::size_t uLength = 0;
  std::size_t End() const { return uStart + uLength; }
};

// Where the paths of the list lie in its bytes, in order. A line ends with a
// line feed, a carriage return before it is no part of the line, a UTF-8
// byte-order mark is no part of the first line, and blanks around a path are
// no part of it.
std::vector<TextSpan> PathsInList(const std::string& strBytes, ListFormat eFormat);

// One path of a list taken apart: a file: URL or a path with either
// separator, absolute, with a drive, or relative.
struct WrittenPath {
  bool bUrl = false;
  std::vector<std::string> vNames;  // each name as it reads, a URL's percent-decoded
  std::vector<TextSpan> vSpans;     // where each name lies in the path's text
  // Names from here on may be names of the collection: none before it is
  // empty, "." or ".." or holds a separator or a NUL byte once decoded.
  std::size_t uFirstName = 0;
};

WrittenPath TakeApart(const std::string& strPath);

// The path's text with its names from uFrom on, uCount of them, replaced by
// vNew, a URL's encoded. Name for name, the separators between them stay as
// written, and a new name that is the very name it replaces keeps its text;
// otherwise the separator the path uses there joins them.
std::string WithNames(const std::string& strPath, const WrittenPath& path, std::size_t uFrom, std::size_t uCount,
                      const std::vector<std::string>& vNew);

// True for a path whose last name ends in .dat or .sid, in any letter case.
bool LooksLikeATune(const WrittenPath& path);
