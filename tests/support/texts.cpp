// Texts as the tests compare them, and what differs in them on Windows: its
// separator, its line end and its UTF-16 names.

#include "support/texts.h"

#ifdef _WIN32
#include "support/windows_api.h"

#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/names.h"
#include "support/temp_tree.h"

// ---- Lines and plain texts -----------------------------------------------------

std::string Upper(std::string text) {
  for (char& c : text) {
    // Bytes outside a to z pass unchanged, so the parts of a multi-byte UTF-8 character stay
    // whole; 'b' (98) becomes 98 - 97 + 65 = 66, 'B'.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b"; an empty text gives no line at all. A '\r' before the '\n'
  // stays on its line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string LinesDiff(std::vector<std::string> want, std::vector<std::string> have) {
  // set_difference needs both ranges sorted; the lists are copies, so the caller's order is kept.
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  std::vector<std::string> missing, unexpected;
  // Repeats count: a line three times in want and once in have is missing twice.
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(unexpected));
  std::string diff;
  for (std::size_t i = 0; i < missing.size() && i < 20; ++i) diff += "missing: " + missing[i] + "\n";
  for (std::size_t i = 0; i < unexpected.size() && i < 20; ++i) diff += "unexpected: " + unexpected[i] + "\n";
  return diff;
}

std::string Join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string ParentOf(const std::string& path) {
  std::size_t uSlash = path.rfind('/');
  return uSlash == std::string::npos ? "" : path.substr(0, uSlash);
}

std::string Without(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test must come first: on a shorter text the subtraction would wrap and compare would
  // throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- What differs between the systems ---------------------------------------

std::string P(const std::string& posixStylePath) {
  std::string path = posixStylePath;
  std::replace(path.begin(), path.end(), '/', PLATFORM_SEPARATOR);
  return path;
}

std::string LogPath(const std::string& posixStylePath) {
  std::string logged;
  for (char c : P(posixStylePath)) {
    switch (c) {
      case '\t': logged += "\\t"; break;
      case '\n': logged += "\\n"; break;
      case '\r': logged += "\\r"; break;
      case '\\': logged += PLATFORM_SEPARATOR == '\\' ? "\\" : "\\\\"; break;
      default: logged += c;
    }
  }
  return logged;
}

std::string WithReason(const std::string& start, const std::string& posixReason, const std::string& actual) {
  if (PLATFORM_SEPARATOR == '/') return start + " (" + posixReason + ")";
  bool bHasOne = StartsWith(actual, start + " (") && EndsWith(actual, ")") && actual.size() > start.size() + 3;
  return bHasOne ? actual : start + " (any reason of the system)";
}

#ifdef _WIN32
namespace {
// The tests' own output: gtest's list of tests goes to CTest, which splits
// it at plain line feeds.
[[maybe_unused]] const int g_iStdoutMode = _setmode(_fileno(stdout), _O_BINARY);
}  // namespace

std::string NL() { return "\r\n"; }
#else
std::string NL() { return "\n"; }
#endif

std::string TextBytes(const std::string& lines) {
  std::string bytes;
  for (char c : lines) {
    if (c == '\n') {
      // A '\r' already in the text is kept, so on Windows "\r\n" would come out as "\r\r\n".
      bytes += NL();
    } else {
      bytes += c;
    }
  }
  return bytes;
}

std::string AsLines(const std::string& bytes) {
  if (NL() == "\n") return bytes;
  std::string lines;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // One bare line feed gives up the whole conversion, whatever has been gathered in lines so
    // far.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return bytes;
    // Only a '\r' right before '\n' is dropped; the '\n' follows in the next round, whose check
    // looks back into bytes, not lines. "a\r\nb" gives "a\nb", and a lone '\r' stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    lines += bytes[i];
  }
  return lines;
}

std::vector<std::string> FileLines(const std::string& path) {
  // A missing file and an empty one both give an empty list.
  return Exists(path) ? Lines(AsLines(ReadFile(path))) : std::vector<std::string>();
}

#ifdef _WIN32

std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, which would look like bad UTF-8 below.
  if (text.empty()) return std::wstring();
  int iSize = static_cast<int>(text.size());
  // With no buffer the call only measures; the flag makes it return 0 on invalid bytes instead of
  // replacing them.
  int iWide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), iSize, nullptr, 0);
  if (iWide <= 0) throw std::runtime_error("not UTF-8: " + text);
  std::wstring wide(static_cast<std::size_t>(iWide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), iSize, &wide[0], iWide);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    bool bHigh = c >= 0xD800 && c <= 0xDBFF;
    // A pair such as D83D DE00 is one character and has to be converted in one call.
    bool bPair = bHigh && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    bool bLone = !bPair && c >= 0xD800 && c <= 0xDFFF;
    if (bLone) {
      // A backslash, 'u', four hex digits and the terminator take 7 of the 8 bytes.
      char szUnit[8];
      std::snprintf(szUnit, sizeof szUnit, "\\u%04X", static_cast<unsigned>(c));
      out += szUnit;
      continue;
    }
    int iUnits = bPair ? 2 : 1;
    char acBytes[8];
    int iBytes = WideCharToMultiByte(CP_UTF8, 0, &text[i], iUnits, acBytes, sizeof acBytes, nullptr, nullptr);
    out.append(acBytes, static_cast<std::size_t>(iBytes > 0 ? iBytes : 0));
    // Steps over the low half of a pair, which would otherwise be taken for a lone unit.
    i += static_cast<std::size_t>(iUnits - 1);
  }
  return out;
}

#endif

std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    names.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return names;
}
