/*
 * Gives tests throwaway directory trees, file helpers and ways to run the converter as a child
 * process and record its effects. TempTree makes a fresh directory the current one and removes it
 * at the end, so relative paths land there. ChildProcess, written once per system with the same
 * interface, carries the pipes; RunConverter and ConverterSession sit on top of it and are shared.
 * RunConverterWithArguments builds its own pipes to keep output and errors apart, and TreeState
 * records the tree so that two moments can be compared. Output passes through AsLines, so
 * expectations can be written with plain line feeds.
 */
#include "test_tree.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "services/error_log.h"
#include "services/path_utils.h"

namespace {

// How long a session waits for more output before it gives up.
constexpr int QUIET_LIMIT_MS = 5000;

// Binary mode keeps the carriage returns, so comparisons see the bytes as they lie on disk. Takes
// a path object, because the Windows snapshot passes wide names that a narrow string might not
// carry.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.u8string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// ---- Shared by both systems --------------------------------------------------

void WriteFile(const std::string& path, const std::string& bytes) {
  // u8path reads the name as UTF-8 on both systems. Without binary mode Windows would turn each
  // line feed into two bytes. An existing file is replaced, and a missing parent directory makes
  // this throw; Put makes the parents first.
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::string ReadFile(const std::string& path) { return ReadBytes(std::filesystem::u8path(path)); }

void Put(const std::string& path, const std::string& bytes) {
  // A bare file name such as "a.sid" has an empty parent, and create_directories must not be asked
  // to make that.
  std::filesystem::path parent = std::filesystem::u8path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  WriteFile(path, bytes);
}

std::string Upper(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change. Bytes of a multi-byte UTF-8 character lie outside a to z and pass
    // through, and the locale has no say.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A line feed ends a line and does not start another: "a\nb\n" gives two lines, "a\n\n" gives
  // "a" and an empty one. Carriage returns stay in the line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Cuts out what was printed between the last "> " prompt and the last "Conversion time" line. For
// "Go? > \n\nA\nB\nConversion time = 1" the result is "A" and "B".
std::vector<std::string> ProgressLines(const std::string& out) {
  std::size_t uStart = out.rfind("> ");
  std::size_t uEnd = out.rfind("\nConversion time = ");
  // Returning a marker line instead of an empty list keeps a run without a summary distinct from
  // one that printed no progress.
  if (uStart == std::string::npos || uEnd == std::string::npos || uEnd < uStart) return {"(no summary)"};
  std::string middle = out.substr(uStart + 2, uEnd - uStart - 2);
  // With nothing but line feeds in between, find_first_not_of gives npos and the erase empties the
  // string, so the result is an empty list.
  middle.erase(0, middle.find_first_not_of('\n'));
  return Lines(middle);
}

RenameOutcome RenameAsTheWalkDoes(const std::string& posixStylePath) {
  char szPath[BUFF_LEN];
  // The path goes into a writable buffer of BUFF_LEN bytes and is cut to fit it. The same buffer
  // is read back after the call, so a name changed in place shows in the outcome.
  std::snprintf(szPath, sizeof szPath, "%s", P(posixStylePath).c_str());
  // The capture has to exist before the call, or the messages of the rename would go to the real
  // output.
  CoutCapture capture;
  int iResult = Change_SID_Filename(szPath);
  return {iResult, szPath, capture.Text()};
}

// Takes its own copy, so the caller's list keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string RewrittenDocument(const std::string& document) {
  std::string text;
  std::vector<std::string> lines = Lines(document);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Index 4 is the fifth line: it is replaced by 35 spaces and "release 2.0", and the others are
    // kept. Line ends are taken off first and put back as NL(), so the last line gets one even if
    // it had none.
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += (i == 4 ? std::string(35, ' ') + "release 2.0" : line) + NL();
  }
  return text;
}

// Resets the global error count and opens the log by a relative name, so the file lands in the
// current directory. Make the TempTree first, and keep that directory current until Text() has
// been called.
ScopedErrorLog::ScopedErrorLog() {
  iError_Count = 0;
  OpenTextOutput(foutErrorFile, "yrma_2.err");
}

ScopedErrorLog::~ScopedErrorLog() {
  foutErrorFile.close();
  // Closing a stream does not reset its error flags. A failure left standing would make the next
  // test's writes to this global stream fail too.
  foutErrorFile.clear();
  iError_Count = 0;
}

// Reads the file on disk, so what the stream still holds in its buffer is not in the result.
std::string ScopedErrorLog::Text() const { return ReadFile("yrma_2.err"); }

// Builds a file image whose title field starts at TITLE_OFFSET: 4 bytes of magic, filler up to the
// offset, 32 bytes of title, 64 bytes of filler, then the body. The fillers are nonzero so that a
// read past either end of the title shows up.
std::string PsidBytes(const std::string& title, const std::string& body) {
  std::string header = "PSID";
  header += std::string(TITLE_OFFSET - 4, '\x01');  // version and the fields before the title
  std::string field = title.substr(0, 32);
  // A shorter title is padded with zero bytes. One of 32 bytes or more fills the field and leaves
  // no terminator in it.
  field.resize(32, '\0');
  header += field;
  header += std::string(64, '\x02');  // author, released and the rest of a header
  return header + body;
}

std::string P(const std::string& posixStylePath) {
  std::string path = posixStylePath;
  // Where PLATFORM_SEPARATOR is already '/', this leaves the path as it was.
  std::replace(path.begin(), path.end(), '/', PLATFORM_SEPARATOR);
  return path;
}

// Turns the system's line ends into "\n", but only if all of them are right. With "\r\n" as NL(),
// "a\r\nb\r\n" becomes "a\nb\n", while "a\r\nb\n" comes back untouched, so that a comparison fails
// visibly.
std::string AsLines(const std::string& bytes) {
  if (NL() == "\n") return bytes;
  std::string lines;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return bytes;
    // Drops just the carriage return of a pair; the line feed is added on the next round. A
    // carriage return standing alone is kept as content.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    lines += bytes[i];
  }
  return lines;
}

// The way back from AsLines: each "\n" becomes NL(), for building the bytes a file should hold on
// this system. Text that already has "\r\n" would end up with two carriage returns on Windows.
std::string TextBytes(const std::string& lines) {
  std::string bytes;
  for (char c : lines) {
    if (c == '\n') {
      bytes += NL();
    } else {
      bytes += c;
    }
  }
  return bytes;
}

#ifdef _WIN32

// ---- Windows ------------------------------------------------------------------

// The helpers take and give UTF-8, as the converter does, and speak UTF-16 to
// the system through its wide functions only: a name outside the code page
// must reach the disk as it is, not as a look-alike.

namespace {

// gtest's list of tests goes to CTest, which splits it at plain line feeds.
[[maybe_unused]] const int g_iStdoutMode = _setmode(_fileno(stdout), _O_BINARY);

// Longest path the wide functions take.
constexpr DWORD WIDE_PATH_MAX = 32768;

// Junctions and symbolic links are reparse points and do not count, so the recursive functions
// stay inside the tree and cannot run in circles. A failed attribute lookup does not count either.
bool IsRealDirectory(DWORD dwAttributes) {
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The path in the form that the system takes as it is: absolute, with "\\?\"
// in front, so that a name the listing gives (one that ends in a dot or a
// space, say) reaches that very entry when it is appended. The path itself
// goes through the usual rules first.
std::wstring Verbatim(const std::string& path) {
  // Slashes are turned first, because behind the "\\?\" prefix the system no longer accepts '/' as
  // a separator.
  std::wstring wide = Wide(P(path));
  std::vector<wchar_t> full(WIDE_PATH_MAX);
  DWORD dwLen = GetFullPathNameW(wide.c_str(), WIDE_PATH_MAX, full.data(), nullptr);
  // On success the length leaves out the terminator. If the buffer were too small, the call would
  // return the size it needs, which the second test catches.
  if (dwLen == 0 || dwLen >= WIDE_PATH_MAX) throw std::runtime_error("no full path for " + path);
  std::wstring absolute(full.data(), dwLen);
  while (!absolute.empty() && absolute.back() == L'\\') absolute.pop_back();  // a name is appended after one
  // Three cases: a path already verbatim stays; "\\server\share" becomes "\\?\UNC\server\share";
  // "C:\dir" becomes "\\?\C:\dir".
  if (absolute.compare(0, 4, L"\\\\?\\") == 0) return absolute;
  if (absolute.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

// Names and attributes of every entry of dir but "." and "..".
std::vector<WIN32_FIND_DATAW> ListEntries(const std::wstring& dir) {
  std::vector<WIN32_FIND_DATAW> entries;
  WIN32_FIND_DATAW data;
  // The listing is gathered in full and its handle closed before the caller acts on it, so
  // RemoveTree does not delete from a directory that is still being searched. One that cannot be
  // listed looks the same as an empty one.
  HANDLE hFind = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (hFind == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") entries.push_back(data);
  } while (FindNextFileW(hFind, &data));
  FindClose(hFind);
  return entries;
}

// Works on wide paths throughout, so that it also removes names that no
// UTF-8 can carry.
void RemoveTree(const std::wstring& path) {
  DWORD dwAttributes = GetFileAttributesW(path.c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete a read-only entry. The attributes read above still decide below
  // whether this is a directory.
  if (dwAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (IsRealDirectory(dwAttributes)) {
    // A directory must be empty before RemoveDirectoryW takes it, so the contents go first.
    for (const WIN32_FIND_DATAW& e : ListEntries(path)) RemoveTree(path + L"\\" + e.cFileName);
  }
  // A junction goes as a directory, without what it points to.
  if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// Records regular files by path relative to the start, with '/' on both systems, as in
// "sub/a.sid". Directories show only through the files in them, and links are left out; use
// Directories for the former.
void SnapshotInto(const std::wstring& dir, const std::string& prefix, std::map<std::string, std::string>& out) {
  for (const WIN32_FIND_DATAW& e : ListEntries(dir)) {
    std::wstring full = dir + L"\\" + e.cFileName;
    // The key is UTF-8, but the file is opened by its wide name, so a name that UTF-8 cannot carry
    // is still read.
    std::string name = Utf8(e.cFileName);
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    if (IsRealDirectory(e.dwFileAttributes)) {
      SnapshotInto(full, rel, out);
    } else if (!(e.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      out[rel] = ReadBytes(std::filesystem::path(full));
    }
  }
}

// The counterpart of SnapshotInto for directories, which also finds the empty ones. A parent is
// entered as well as its children: "a" and "a/b".
void DirectoriesInto(const std::wstring& dir, const std::string& prefix, std::set<std::string>& out) {
  for (const WIN32_FIND_DATAW& e : ListEntries(dir)) {
    if (!IsRealDirectory(e.dwFileAttributes)) continue;
    std::string name = Utf8(e.cFileName);
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    out.insert(rel);
    DirectoriesInto(dir + L"\\" + e.cFileName, rel, out);
  }
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

void AddAttribute(const std::string& path, DWORD dwAttribute, const char* szWhat) {
  DWORD dwAttributes = AttributesOf(path);
  // The new attribute is added to those already set, so hiding a read-only file leaves it
  // read-only. A missing path throws, as a test could otherwise pass without its precondition.
  if (dwAttributes == INVALID_FILE_ATTRIBUTES || !SetFileAttributesW(Wide(path).c_str(), dwAttributes | dwAttribute)) {
    throw std::runtime_error(std::string("cannot ") + szWhat + " " + path);
  }
}

// A program built with the tests lies beside the test program; a path of the
// build machine would mean nothing under Wine.
std::wstring BesideTests(const std::string& built) {
  std::vector<wchar_t> module(WIDE_PATH_MAX);
  DWORD dwLen = GetModuleFileNameW(nullptr, module.data(), WIDE_PATH_MAX);
  std::wstring dir(module.data(), dwLen);
  // Cuts after the last separator and keeps it, so the name can be appended. The name is cut out
  // of the built path in the same way; with no separator, npos + 1 is 0 and the whole string is
  // taken.
  dir.erase(dir.find_last_of(L"\\/") + 1);
  return dir + Wide(built.substr(built.find_last_of("\\/") + 1));
}

std::string CurrentDirectory() {
  std::vector<wchar_t> cwd(WIDE_PATH_MAX);
  DWORD dwLen = GetCurrentDirectoryW(WIDE_PATH_MAX, cwd.data());
  // An empty result stands for failure; the destructor of TempTree then has nowhere to go back to
  // and skips that step.
  return dwLen > 0 && dwLen < WIDE_PATH_MAX ? Utf8(std::wstring(cwd.data(), dwLen)) : std::string();
}

}  // namespace

std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar treats a length of zero as an error, so an empty string would otherwise be
  // reported as bad UTF-8.
  if (text.empty()) return std::wstring();
  int iSize = static_cast<int>(text.size());
  // The first call only measures, the second fills. Invalid bytes are refused rather than
  // replaced, because a replaced character would name a different file.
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
    // A high unit counts as a pair only with a low one right behind it. Both units then go into a
    // single call, since neither converts alone.
    bool bPair = bHigh && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    bool bLone = !bPair && c >= 0xD800 && c <= 0xDFFF;
    if (bLone) {
      char szUnit[8];
      std::snprintf(szUnit, sizeof szUnit, "\\u%04X", static_cast<unsigned>(c));
      out += szUnit;
      continue;
    }
    int iUnits = bPair ? 2 : 1;
    char acBytes[8];
    int iBytes = WideCharToMultiByte(CP_UTF8, 0, &text[i], iUnits, acBytes, sizeof acBytes, nullptr, nullptr);
    out.append(acBytes, static_cast<std::size_t>(iBytes > 0 ? iBytes : 0));
    // Steps over the second unit of a pair; the loop's own increment accounts for the first.
    i += static_cast<std::size_t>(iUnits - 1);
  }
  return out;
}

namespace with_arguments {
// Declared ahead of its definition because ChildProcess::Start uses it.
std::wstring Quoted(const std::wstring& wszArg);
}  // namespace with_arguments

// One child with a pipe to its input and one pipe that takes both output and errors, in the order
// they were written. The raw member grows with each read and is not cut, so callers search the
// whole session. A null process handle means not started or already waited for.
struct ChildProcess {
  PROCESS_INFORMATION pi = {};
  HANDLE hIn = INVALID_HANDLE_VALUE;   // the child's standard input
  HANDLE hOut = INVALID_HANDLE_VALUE;  // its standard output and error
  std::string raw;

  bool Start(const std::string& cwd, const std::vector<std::string>& vArgs = {}) {
    std::wstring arguments;
    for (const std::string& arg : vArgs)
      arguments += (arguments.empty() ? L"" : L" ") + with_arguments::Quoted(Wide(arg));
    return StartProgram(BesideTests(YRMA_2_BINARY), arguments, cwd);
  }
  // Ends it at once, as a power cut would.
  void Kill() {
    // The handles stay open, so Wait can still collect the exit code, which is 1 after this.
    if (pi.hProcess) TerminateProcess(pi.hProcess, 1);
  }

  // Starts program with the arguments (as one command line tail) in cwd, or
  // in the current directory when cwd is empty.
  bool StartProgram(const std::wstring& program, const std::wstring& arguments, const std::string& cwd) {
    // Makes both ends of the pipes inheritable, as the child's ends have to be; the parent's ends
    // are taken out again below.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE hChildIn, hChildOut;
    // The answers are short: they fit in the pipe, so writing first cannot block.
    if (!CreatePipe(&hChildIn, &hIn, &sa, 65536)) return false;
    if (!CreatePipe(&hOut, &hChildOut, &sa, 65536)) {
      CloseHandle(hChildIn);
      return false;
    }
    // If the child inherited the writing end of its own input, it would hold that pipe open itself
    // and not see the end of input when CloseInput is called.
    SetHandleInformation(hIn, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(hOut, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hChildIn;
    si.hStdOutput = hChildOut;
    si.hStdError = hChildOut;
    // The program's name comes first on the command line because the child reads it as its
    // argument zero. The quotes keep a path with spaces in one piece.
    std::wstring command = L"\"" + program + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    std::wstring directory = Wide(cwd);
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    BOOL bStarted = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                   cwd.empty() ? nullptr : directory.c_str(), &si, &pi);
    // The parent has to let go of the child's ends. While it held the writing end of the output,
    // ReadSome would not see the pipe close when the child ends.
    CloseHandle(hChildIn);
    CloseHandle(hChildOut);
    return bStarted != 0;
  }
  void CloseInput() {
    if (hIn != INVALID_HANDLE_VALUE) CloseHandle(hIn);
    // Makes a second call harmless; the destructor closes the input again after a caller did.
    hIn = INVALID_HANDLE_VALUE;
  }
  // Does nothing once the input is closed, and drops the result: a child that ended early shows in
  // its output and status instead.
  void Write(const std::string& text) {
    DWORD dwWritten = 0;
    if (hIn != INVALID_HANDLE_VALUE)
      ::WriteFile(hIn, text.data(), static_cast<DWORD>(text.size()), &dwWritten, nullptr);
  }
  // Reads what is there; false at the end of the output or after iTimeoutMs
  // without any (a negative timeout waits for ever).
  bool ReadSome(int iTimeoutMs) {
    // The pipe is looked at every 10 ms, since a plain read has no time limit. With 5000 ms it
    // gives up after 500 naps without output. A negative limit leaves the loop at once and lets
    // the read below block.
    for (int iWaited = 0;; iWaited += 10) {
      DWORD dwAvailable = 0;
      if (!PeekNamedPipe(hOut, nullptr, 0, nullptr, &dwAvailable, nullptr)) return false;
      if (dwAvailable > 0 || iTimeoutMs < 0) break;
      if (iWaited >= iTimeoutMs) return false;
      Sleep(10);
    }
    char buf[4096];
    DWORD dwRead = 0;
    // A read that fails here is the normal end: the child has closed its side of the pipe.
    if (!::ReadFile(hOut, buf, sizeof buf, &dwRead, nullptr) || dwRead == 0) return false;
    raw.append(buf, dwRead);
    return true;
  }
  // Gives the exit code, or -1 if there is none to get. It has no time limit, and output should be
  // read to its end first, because a child stuck on a full pipe does not finish.
  int Wait() {
    if (!pi.hProcess || WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD dwCode = 0;
    if (!GetExitCodeProcess(pi.hProcess, &dwCode)) return -1;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // Marks the child as collected: a second Wait returns -1, and the destructor leaves the closed
    // handles alone.
    pi.hProcess = nullptr;
    return static_cast<int>(dwCode);
  }
  ~ChildProcess() {
    CloseInput();
    if (hOut != INVALID_HANDLE_VALUE) CloseHandle(hOut);
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 1);
      // TerminateProcess does not wait for the end. A child still alive would keep its working
      // directory in use, and TempTree could not remove it.
      WaitForSingleObject(pi.hProcess, INFINITE);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

// Returns after the helper program has reported that it holds the file, so the test can rely on
// that from its next line on. Reading stops at the first line feed, at the end of the output or
// after QUIET_LIMIT_MS of silence; only the exact line "holding" counts.
FileHolder::FileHolder(const std::string& path) : process_(new ChildProcess) {
  if (!process_->StartProgram(BesideTests(HOLD_OPEN_BINARY), L"\"" + Wide(P(path)) + L"\"", "")) return;
  while (process_->raw.find('\n') == std::string::npos && process_->ReadSome(QUIET_LIMIT_MS)) {
  }
  holding_ = AsLines(process_->raw) == "holding\n";
}

FileHolder::~FileHolder() {
  // Its end of input closed, the holder lets the file go and ends.
  process_->CloseInput();
  // Waiting makes sure the file is free again before the next step of the test, such as deleting
  // the tree.
  process_->Wait();
}

TempTree::TempTree() {
  wchar_t wszTemp[MAX_PATH + 1];
  DWORD dwLen = GetTempPathW(MAX_PATH + 1, wszTemp);
  if (dwLen == 0 || dwLen > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  // The counter tells apart the trees of one process, the process id those of tests running side
  // by side.
  static unsigned s_uCount = 0;
  for (;;) {
    // The temp path ends with a backslash, so the name follows directly.
    root_ = Utf8(std::wstring(wszTemp, dwLen)) + "yrma_test_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++s_uCount);
    if (CreateDirectoryW(Wide(root_).c_str(), nullptr)) break;
    // A directory left by an earlier process with the same id is passed over by trying the next
    // number. Any other error would repeat for ever and throws instead.
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make " + root_);
  }
  // Has to be read before the change of directory; the destructor returns there.
  previous_cwd_ = CurrentDirectory();
  if (!SetCurrentDirectoryW(Wide(root_).c_str())) throw std::runtime_error("cannot enter " + root_);
}

TempTree::~TempTree() {
  // Windows does not remove a process's current directory, so the step out comes before
  // RemoveTree. A failure is printed, since a destructor must not throw.
  if (!previous_cwd_.empty() && !SetCurrentDirectoryW(Wide(previous_cwd_).c_str())) {
    std::fprintf(stderr, "cannot go back to %s\n", previous_cwd_.c_str());
  }
  RemoveTree(Verbatim(root_));
}

bool Exists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string& path) { return IsRealDirectory(AttributesOf(path)); }

void MakeDir(const std::string& path) {
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr)) throw std::runtime_error("mkdir " + path);
}

// Keeps the order in which the system lists the entries, for tests where that order matters;
// ListNames sorts.
std::vector<std::string> ListInOrder(const std::string& dir) {
  std::vector<std::string> names;
  for (const WIN32_FIND_DATAW& e : ListEntries(Verbatim(dir))) names.push_back(Utf8(e.cFileName));
  return names;
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  SnapshotInto(Verbatim(dir), "", out);
  return out;
}

std::set<std::string> Directories(const std::string& dir) {
  std::set<std::string> out;
  DirectoriesInto(Verbatim(dir), "", out);
  return out;
}

std::string NL() { return "\r\n"; }

void MarkHidden(const std::string& path) { AddAttribute(path, FILE_ATTRIBUTE_HIDDEN, "hide"); }

void MarkSystem(const std::string& path) { AddAttribute(path, FILE_ATTRIBUTE_SYSTEM, "mark as system"); }

bool MakeHardLink(const std::string& existing, const std::string& path) {
  // CreateHardLinkW takes the new name first and the existing file second, the reverse of the
  // parameters here.
  return CreateHardLinkW(Verbatim(path).c_str(), Verbatim(existing).c_str(), nullptr) != 0;
}

namespace {

// Returning TRUE tells the system that the event is dealt with, so Ctrl+C does not end the tests.
// Other events go on to the next handler.
BOOL WINAPI LetCtrlCPass(DWORD dwEvent) { return dwEvent == CTRL_C_EVENT; }

}  // namespace

// Has to succeed before PressCtrlC, and before the converters that are to receive the key are
// started, since a child joins the console its parent has at that time. Success is remembered; a
// failed attempt is made again on the next call.
bool ShareAConsoleWithConverters() {
  static bool s_bShared = false;
  if (s_bShared) return true;
  // The tests' own output stays where it goes: only the console is new.
  HANDLE ahStd[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
  FreeConsole();
  bool bMade = AllocConsole() != 0;
  // A new console can bring its own standard handles, so the saved ones are put back whether or
  // not it was made.
  SetStdHandle(STD_INPUT_HANDLE, ahStd[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, ahStd[1]);
  SetStdHandle(STD_ERROR_HANDLE, ahStd[2]);
  // A handler function belongs to this process alone. Ignoring Ctrl+C by passing a null handler
  // would be inherited by the converters, and they would ignore it as well.
  s_bShared = bMade && SetConsoleCtrlHandler(LetCtrlCPass, TRUE);
  return s_bShared;
}

// Group 0 means all processes on this console, the tests among them; LetCtrlCPass is what keeps
// those running.
bool PressCtrlC() { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

void MakeReadOnly(const std::string& path) { AddAttribute(path, FILE_ATTRIBUTE_READONLY, "make read-only"); }

bool IsReadOnly(const std::string& path) {
  DWORD dwAttributes = AttributesOf(path);
  // A path that does not exist is not read-only. Without the first test the error value, with all
  // its bits set, would say that it is.
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY);
}

#else

// ---- POSIX ------------------------------------------------------------------

namespace {

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, so a link to a directory is unlinked below and its target is
  // left alone.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken away the rights to its own directory; without them it could be neither
    // listed nor emptied.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Same result as the Windows version: regular files only, keyed by relative path, with links and
// special files left out. A directory that cannot be opened adds nothing, while a file that cannot
// be read throws.
void SnapshotInto(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = dir + "/" + name;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      SnapshotInto(full, rel, out);
    } else if (S_ISREG(st.st_mode)) {
      out[rel] = ReadFile(full);
    }
  }
  closedir(d);
}

// ListNames closes its listing before the recursion starts, so deep trees do not keep a descriptor
// open per level.
void DirectoriesInto(const std::string& dir, const std::string& prefix, std::set<std::string>& out) {
  for (const std::string& name : ListNames(dir)) {
    std::string full = dir + "/" + name;
    if (!IsDirectory(full)) continue;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    out.insert(rel);
    DirectoriesInto(full, rel, out);
  }
}

}  // namespace

// Same interface as the Windows version. A descriptor of -1 is closed, and a pid of -1 means not
// started or already waited for; end_signal is set by Wait.
struct ChildProcess {
  pid_t pid = -1;
  int in = -1;   // the converter's standard input
  int out = -1;  // its standard output and error
  int end_signal = 0;
  std::string raw;

  bool Start(const std::string& cwd, const std::vector<std::string>& vArgs = {}) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return false;
    // execv wants pointers to writable strings, so the arguments are copied. The argv entries
    // point into args, which must not change from here to the exec.
    std::vector<std::string> args = vArgs;
    std::vector<char*> argv = {const_cast<char*>(YRMA_2_BINARY)};
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // A converter that ends before reading every answer must not kill the tests.
    signal(SIGPIPE, SIG_IGN);
    pid = fork();
    if (pid == 0) {
      // An ignored signal stays ignored across exec, so the converter would otherwise run with a
      // setting that belongs to the tests.
      signal(SIGPIPE, SIG_DFL);
      ConnectConverterChild(in_pipe, out_pipe, cwd);
      execv(YRMA_2_BINARY, argv.data());
      // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied from
      // the parent, which would otherwise run or be written twice.
      _exit(127);
    }
    // The child's ends are closed here so that reading from out reports the end once the child is
    // gone.
    close(in_pipe[0]);
    close(out_pipe[1]);
    in = in_pipe[1];
    out = out_pipe[0];
    // True means that the fork worked. A converter that could not be executed shows later, as
    // status 127 from Wait.
    return pid > 0;
  }
  void CloseInput() {
    if (in >= 0) close(in);
    in = -1;
  }
  void Write(const std::string& text) {
    // Without the ignored SIGPIPE from Start, writing to a child that has ended would kill the
    // tests; now it is just an error whose result is dropped.
    ssize_t ignored = in >= 0 ? write(in, text.data(), text.size()) : 0;
    (void)ignored;
  }
  // Reads what is there; false at the end of the output or after iTimeoutMs
  // without any (a negative timeout waits for ever).
  bool ReadSome(int iTimeoutMs) {
    pollfd pfd = {out, POLLIN, 0};
    // A closed pipe also wakes poll, with a hang-up; the read below then returns 0 and reports the
    // end.
    if (poll(&pfd, 1, iTimeoutMs) != 1) return false;
    char buf[65536];
    ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) return false;
    raw.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int Wait() {
    int status = 0;
    // The test on pid matters: waitpid with -1 would collect some other child.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    // The system may give a collected pid to a new process, so it is forgotten at once and cannot
    // be signalled by mistake.
    pid = -1;
    end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // A child ended by a signal has no exit status and gives -1; end_signal then holds the
    // signal's number, and 0 after a normal end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() { Signal(SIGKILL); }
  void Signal(int iSignal) {
    // kill with a pid of -1 would reach all processes the user may signal, so the guard is
    // essential.
    if (pid > 0) kill(pid, iSignal);
  }
  ~ChildProcess() {
    CloseInput();
    if (out >= 0) close(out);
    if (pid > 0) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait is short; it keeps a dead child from staying in the
      // process table.
      waitpid(pid, nullptr, 0);
    }
  }
};

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the tree would be made in the root directory.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/yrma_test_XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminator,
  // and the final name is read from there.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_cwd_ = cwd;
  if (chdir(root_.c_str()) != 0) throw std::runtime_error("chdir failed");
  // Names the converter remembers belong to the directory it last worked in.
}

TempTree::~TempTree() {
  // Steps out before the tree goes, or later tests would run in a directory that no longer exists.
  // A failure is only printed, as this is a destructor.
  if (!previous_cwd_.empty() && chdir(previous_cwd_.c_str()) != 0) {
    std::perror("chdir back");
  }
  RemoveTree(root_);
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat makes a link count as existing even if its target is missing.
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // A link to a directory gives false, in line with the Windows version, so the recursion does not
  // follow it.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

std::vector<std::string> ListInOrder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  SnapshotInto(dir, "", out);
  return out;
}

std::set<std::string> Directories(const std::string& dir) {
  std::set<std::string> out;
  DirectoriesInto(dir, "", out);
  return out;
}

std::string NL() { return "\n"; }

// Here a name is hidden by its leading dot, which cannot be switched on for an existing file. So
// this only checks: "a/.b" passes, and "a/b" or a missing file throws.
void MarkHidden(const std::string& path) {
  std::size_t uName = path.find_last_of('/') + 1;  // 0 without a slash
  if (!Exists(path) || path.compare(uName, 1, ".") != 0) throw std::runtime_error("cannot hide " + path);
}

void MakeReadOnly(const std::string& path) {
  struct stat st;
  // Clears the three write bits and keeps the rest: 0644 becomes 0444, 0755 becomes 0555.
  if (lstat(path.c_str(), &st) != 0 || chmod(path.c_str(), st.st_mode & 07555) != 0) {
    throw std::runtime_error("cannot make " + path + " read-only");
  }
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  // Looks at the mode alone: one write bit for anybody is enough for false, and that root could
  // write anyway does not count.
  return lstat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}

// Permission bits with set-user-id, set-group-id and sticky, or -1 for a missing path, a value no
// mode can have.
int ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Runs in the child between fork and exec. Errors share the pipe of the output, so both arrive in
// the order written. It does not return if the directory cannot be entered: status 126 then tells
// this from the 127 of a failed exec.
void ConnectConverterChild(const int aiIn[2], const int aiOut[2], const std::string& cwd) {
  dup2(aiIn[0], 0);
  dup2(aiOut[1], 1);
  dup2(aiOut[1], 2);
  close(aiIn[0]);
  // The child must not keep the writing end of its own input, or it would wait for an end of input
  // that cannot come.
  close(aiIn[1]);
  close(aiOut[0]);
  close(aiOut[1]);
  if (chdir(cwd.c_str()) != 0) _exit(126);
}

bool SmallPipes() {
#ifdef F_SETPIPE_SZ
  int aiPipe[2];
  if (pipe(aiPipe) != 0) return false;
  // The call returns the size really set, which the kernel may round up, so anything but
  // PIPE_BYTES means that small pipes are not to be had. The pipe is a trial and is closed again.
  bool bSmall = fcntl(aiPipe[1], F_SETPIPE_SZ, PIPE_BYTES) == PIPE_BYTES;
  close(aiPipe[0]);
  close(aiPipe[1]);
  return bSmall;
#else
  return false;
#endif
}

namespace {

// Makes the shell take spaces and special characters literally. The text itself must not contain a
// single quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command; its status, and what it printed in out.
int RunCommand(const std::string& command, std::string& out) {
  out.clear();
  // Error messages join the output, so that MountedImage::Run can give them as the reason for a
  // failure.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[512];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // The line feeds and spaces at the end are cut next, so a device name printed by losetup can be
  // used in a command as it is.
  int status = pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when path is a mount point: it lies on another device than its parent.
bool IsMountPoint(const std::string& path) {
  struct stat st, parent;
  return stat(path.c_str(), &st) == 0 && stat((path + "/..").c_str(), &parent) == 0 && st.st_dev != parent.st_dev;
}

}  // namespace

// Works in stages: work directory, image file, file system, loop device, mount. A stage that fails
// leaves its reason in why_ and ends the constructor without throwing, so a test can skip itself.
// work_dir_, device_ and mounted_ are filled in as stages succeed, and the destructor undoes just
// those.
MountedImage::MountedImage(ImageKind eKind, int iMegabytes) : kind_(eKind) {
  if (geteuid() != 0) {
    why_ = "mounting a file system image needs root";
    return;
  }
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/yrma_image_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    why_ = "mkdtemp failed";
    return;
  }
  work_dir_ = buf.data();
  image_ = work_dir_ + "/image";
  mount_dir_ = work_dir_ + "/mnt";
  int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  // Gives the file its size without writing the data. The cast comes before the multiplication:
  // 4096 megabytes are 4294967296 bytes, too many for a 32-bit int.
  bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(iMegabytes) * 1024 * 1024) == 0;
  if (fd >= 0) close(fd);
  if (!sized || mkdir(mount_dir_.c_str(), 0755) != 0) {
    why_ = "cannot make the image file in " + work_dir_;
    return;
  }
  const char* mkfs = kind_ == IMAGE_EXT4 ? "mkfs.ext4 -q -F " : "mkfs.exfat ";
  if (!Run(mkfs + Quoted(image_))) return;
  std::string device;
  // The output can also hold a message, so it is taken as the device only if it starts with
  // "/dev/".
  if (RunCommand("losetup -f --show " + Quoted(image_), device) != 0 || device.compare(0, 5, "/dev/") != 0) {
    why_ = "losetup: " + device;
    return;
  }
  device_ = device;
  Mount();
}

MountedImage::~MountedImage() {
  // The stages are undone in reverse order. If a normal unmount fails, say because a file is still
  // open, the lazy one detaches the directory now and finishes when the last user is gone.
  if (mounted_ && !Unmount()) Run("umount -l " + Quoted(mount_dir_));
  if (!device_.empty()) Run("losetup -d " + Quoted(device_));
  // Never removes what a mount that could not be undone still shows.
  if (!work_dir_.empty() && !IsMountPoint(mount_dir_)) RemoveTree(work_dir_);
}

// Leaves why_ alone on success, so an earlier reason stays until Mount clears it.
bool MountedImage::Run(const std::string& command) {
  std::string out;
  if (RunCommand(command, out) == 0) return true;
  why_ = command + ": " + (out.empty() ? "failed" : out);
  return false;
}

bool MountedImage::Mount() {
  if (device_.empty()) return false;
  const char* mount = kind_ == IMAGE_EXT4 ? "mount -t ext4 " : "mount.exfat-fuse ";
  if (!Run(mount + Quoted(device_) + " " + Quoted(mount_dir_))) return false;
  // A status of zero is not taken as proof: without a real mount the tests would write to the
  // ordinary file system and pass for the wrong reason.
  if (!IsMountPoint(mount_dir_)) {
    why_ = "nothing was mounted on " + mount_dir_;
    return false;
  }
  mounted_ = true;
  why_.clear();
  return true;
}

// The loop device stays attached, so Mount can be called again and finds the same contents.
bool MountedImage::Unmount() {
  if (!Run("umount " + Quoted(mount_dir_))) return false;
  mounted_ = false;
  return true;
}

#endif

// ---- Shared by both systems, on top of ChildProcess --------------------------

RunResult RunConverter(const std::string& cwd, const std::string& input) {
  // Returned as it stands if the converter cannot be started.
  RunResult result;
  ChildProcess process;
  if (!process.Start(cwd)) return result;
  // The answers are short: they fit in the pipe, so writing first cannot block.
  process.Write(input);
  // Closing the input before reading lets the converter see its end. With it open, a converter
  // waiting for one more answer and a test waiting for output would block each other.
  process.CloseInput();
  while (process.ReadSome(-1)) {
  }
  // Comes after the output has been read to its end; a converter blocked on a full pipe would not
  // finish.
  result.status = process.Wait();
  result.out = AsLines(process.raw);
  return result;
}

ConverterSession::ConverterSession(const std::string& cwd, const std::vector<std::string>& vArgs)
    : process_(new ChildProcess) {
  // The result of the start is not looked at here: a converter that did not start shows as false
  // from WaitFor and as -1 from Finish.
  process_->Start(cwd, vArgs);
}

ConverterSession::~ConverterSession() = default;

void ConverterSession::Type(const std::string& text) { process_->Write(text); }

// Ends the input, reads what remains and gives the exit status. Reading stops after QUIET_LIMIT_MS
// of silence, but the wait after it has no limit, so the converter has to end once its input does.
int ConverterSession::Finish() {
  process_->CloseInput();
  while (process_->ReadSome(QUIET_LIMIT_MS)) {
  }
  return process_->Wait();
}

// Converts everything received since the start, not just what is new.
std::string ConverterSession::out() const { return AsLines(process_->raw); }

// Waits until part has appeared uCount times since the session began, not since the last call. The
// search runs over the raw bytes, so a line end in part must be written as the system has it,
// unlike in WaitFor.
bool ConverterSession::WaitForCount(const std::string& part, std::size_t uCount) {
  for (std::size_t uFound = 0, uPos = 0;;) {
    for (; (uPos = process_->raw.find(part, uPos)) != std::string::npos; uPos += part.size()) {
      if (++uFound >= uCount) return true;
    }
    // Goes back by one byte less than the length of part, so a match split between two reads is
    // found and a counted one is not met again. For "> " and 10 bytes received, the search goes on
    // at 9, where a '>' may be waiting for its space.
    uPos = process_->raw.size() < part.size() ? 0 : process_->raw.size() - part.size() + 1;
    if (!process_->ReadSome(QUIET_LIMIT_MS)) return false;
  }
}

void ConverterSession::ReadFor(int iMilliseconds) {
  // The end is fixed at the start, so steady output cannot stretch the time. The steady clock is
  // not moved by changes of the system time.
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
  for (auto tNow = std::chrono::steady_clock::now(); tNow < tEnd; tNow = std::chrono::steady_clock::now()) {
    // Whole milliseconds are cut off: with 0.4 ms left this is 0, and the 1 added below avoids a
    // loop of reads that do not wait.
    auto iLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count();
    // False once the time is up, or at the end of the output.
    if (!process_->ReadSome(static_cast<int>(iLeft) + 1)) return;
  }
}

void ConverterSession::Kill() { process_->Kill(); }

#ifndef _WIN32
void ConverterSession::Signal(int iSignal) { process_->Signal(iSignal); }

// Stays 0 until Finish has collected the converter, because only then is the cause of its end
// known.
int ConverterSession::EndSignal() const { return process_->end_signal; }
#endif

// Waits until the output ends with tail, typically a prompt, so the next answer is typed when it
// is asked for. The limit applies to silence: it starts anew with each piece of output.
bool ConverterSession::WaitFor(const std::string& tail) {
  for (;;) {
    std::string text = out();
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) return true;
    if (!process_->ReadSome(QUIET_LIMIT_MS)) return false;
  }
}

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names = ListInOrder(dir);
  // Listing order depends on the file system; sorting by bytes gives the same list everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Runs with arguments, and everything a run could change -----------------

#ifdef _WIN32

namespace with_arguments {

// An argument quoted so that the converter's command line splits back into it:
// backslashes are doubled only where a quote follows them.
std::wstring Quoted(const std::wstring& wszArg) {
  std::wstring wszOut = L"\"";
  std::size_t uBackslashes = 0;
  for (wchar_t c : wszArg) {
    if (c == L'\\') {
      ++uBackslashes;
      continue;
    }
    // A quote needs its backslashes doubled and one more to escape itself: a\"b has one, so three
    // are written, giving "a\\\"b". Before any other character they are written as counted.
    wszOut.append(c == L'"' ? 2 * uBackslashes + 1 : uBackslashes, L'\\');
    uBackslashes = 0;
    wszOut += c;
  }
  wszOut.append(2 * uBackslashes, L'\\');
  return wszOut + L"\"";
}

// Reads what the pipe holds; false once it is closed for good.
bool Drain(HANDLE hPipe, std::string& szOut) {
  DWORD dwAvailable = 0;
  // Looks before reading, because ReadFile would block on an empty pipe while the other one fills
  // up. An empty but open pipe gives true with nothing added.
  if (!PeekNamedPipe(hPipe, nullptr, 0, nullptr, &dwAvailable, nullptr)) return false;
  if (dwAvailable == 0) return true;
  char acBuf[4096];
  DWORD dwRead = 0;
  if (!::ReadFile(hPipe, acBuf, sizeof acBuf, &dwRead, nullptr)) return false;
  szOut.append(acBuf, dwRead);
  return true;
}

// Reads both outputs until the converter has closed them.
void ReadBoth(HANDLE hOut, HANDLE hErr, std::string& szOut, std::string& szErr) {
  // The two pipes are emptied in turn. Reading one to its end first could hang: the converter
  // might be stuck on the other, full one.
  bool bOutOpen = true, bErrOpen = true;
  while (bOutOpen || bErrOpen) {
    std::size_t uBefore = szOut.size() + szErr.size();
    if (bOutOpen) bOutOpen = Drain(hOut, szOut);
    if (bErrOpen) bErrOpen = Drain(hErr, szErr);
    // Naps only when neither pipe gave anything, so a busy converter is read at full speed.
    if (szOut.size() + szErr.size() == uBefore) Sleep(2);
  }
}

// Unlike SnapshotInto this records directories and links too, with attributes and times, so
// changes that leave the bytes alone are seen. Links have kind 'o' and are not entered.
void EntriesInto(const std::wstring& wszDir, const std::string& szPrefix, std::map<std::string, EntryState>& out) {
  WIN32_FIND_DATAW data;
  HANDLE hFind = FindFirstFileW((wszDir + L"\\*").c_str(), &data);
  if (hFind == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring wszName = data.cFileName;
    if (wszName == L"." || wszName == L"..") continue;
    std::wstring wszFull = wszDir + L"\\" + wszName;
    std::string szRel = szPrefix.empty() ? Utf8(wszName) : szPrefix + "/" + Utf8(wszName);
    EntryState& state = out[szRel];
    DWORD dwAttributes = data.dwFileAttributes;
    bool bLink = (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    state.cKind = bLink ? 'o' : (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 'd' : 'f';
    // Windows attribute bits here, permission bits on POSIX; the values compare only within one
    // system.
    state.llMode = dwAttributes;
    // The file time comes as two 32-bit halves. The high one is widened before the shift, since
    // moving a 32-bit value by 32 is undefined.
    state.llModified =
        static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime);
    if (state.cKind == 'f') state.szBytes = ReadFile(Utf8(wszFull));
    if (state.cKind == 'd') EntriesInto(wszFull, szRel, out);
  } while (FindNextFileW(hFind, &data));
  FindClose(hFind);
}

}  // namespace with_arguments

// Like RunConverter, but with arguments and with output and errors in separate pipes. If a pipe or
// the process cannot be made, the result is returned as it was constructed.
ArgumentRun RunConverterWithArguments(const std::string& cwd, const std::vector<std::string>& vArgs,
                                      const std::string& input) {
  ArgumentRun run;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE hChildIn, hIn, hOut, hChildOut, hErr, hChildErr;
  if (!CreatePipe(&hChildIn, &hIn, &sa, 65536)) return run;
  if (!CreatePipe(&hOut, &hChildOut, &sa, 65536)) return run;
  if (!CreatePipe(&hErr, &hChildErr, &sa, 65536)) return run;
  // As in ChildProcess, the parent's ends must not reach the child, or it would hold its own input
  // open and miss its end.
  SetHandleInformation(hIn, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(hOut, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(hErr, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = hChildIn;
  si.hStdOutput = hChildOut;
  si.hStdError = hChildErr;
  std::wstring wszPath = BesideTests(YRMA_2_BINARY);
  std::wstring wszCommand = with_arguments::Quoted(wszPath);
  for (const std::string& szArg : vArgs) wszCommand += L" " + with_arguments::Quoted(Wide(szArg));
  PROCESS_INFORMATION pi = {};
  std::wstring wszCwd = Wide(cwd);
  BOOL bStarted =
      CreateProcessW(wszPath.c_str(), &wszCommand[0], nullptr, nullptr, TRUE, 0, nullptr, wszCwd.c_str(), &si, &pi);
  // Closed before reading, as ReadBoth runs until both outputs are closed, and an end held here
  // would keep them open for ever.
  CloseHandle(hChildIn);
  CloseHandle(hChildOut);
  CloseHandle(hChildErr);
  if (bStarted) {
    // The answers are short: they fit in the pipe, so writing first cannot block.
    DWORD dwWritten = 0;
    ::WriteFile(hIn, input.data(), static_cast<DWORD>(input.size()), &dwWritten, nullptr);
  }
  CloseHandle(hIn);
  std::string szOut, szErr;
  if (bStarted) with_arguments::ReadBoth(hOut, hErr, szOut, szErr);
  CloseHandle(hOut);
  CloseHandle(hErr);
  if (!bStarted) return run;
  DWORD dwCode = 0;
  // The wait comes after ReadBoth, when the converter can no longer be stuck on a full pipe.
  if (WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &dwCode)) {
    run.status = static_cast<int>(dwCode);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  run.out = AsLines(szOut);
  run.err = AsLines(szErr);
  return run;
}

std::map<std::string, EntryState> TreeState(const std::string& dir) {
  std::map<std::string, EntryState> out;
  // The prefix starts empty, so dir itself has no entry and keys are relative to it. A directory
  // that cannot be listed gives an empty map.
  with_arguments::EntriesInto(Wide(dir), "", out);
  return out;
}

#else

namespace with_arguments {

#ifdef O_NOATIME
constexpr int NO_ACCESS_TIME = O_NOATIME;
#else
// Adds no flag where the system has no such option; reading may then change access times.
constexpr int NO_ACCESS_TIME = 0;
#endif

// Opens without touching the access time where the system lets the owner ask.
int OpenQuietly(const std::string& path, int iFlags) {
  int iFd = open(path.c_str(), iFlags | NO_ACCESS_TIME);
  // The system refuses the option with EPERM for files of another owner. The plain open is tried
  // then, at the price of a changed access time.
  if (iFd < 0 && errno == EPERM) iFd = open(path.c_str(), iFlags);
  return iFd;
}

// ReadFile would touch the access times that TreeState is there to compare. O_NOFOLLOW makes the
// open fail if the name has become a link.
std::string ReadQuietly(const std::string& path) {
  int iFd = OpenQuietly(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (iFd < 0) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char acBuf[65536];
  ssize_t iRead;
  while ((iRead = read(iFd, acBuf, sizeof acBuf)) > 0) bytes.append(acBuf, static_cast<std::size_t>(iRead));
  close(iFd);
  return bytes;
}

// One number is easier to compare than two fields: 2 s and 5 ns give 2000000005. The cast makes
// the multiplication run in 64 bits.
long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

void EntriesInto(const std::string& dir, const std::string& prefix, std::map<std::string, EntryState>& out) {
  int iFd = OpenQuietly(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (iFd < 0) return;
  // From here on the descriptor belongs to the directory stream and closedir closes it; only if
  // this call fails is it closed by hand.
  DIR* d = fdopendir(iFd);
  if (!d) {
    close(iFd);
    return;
  }
  // The names are collected and the directory closed before anything is opened below it, so the
  // number of open descriptors does not grow with depth.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  for (const std::string& name : names) {
    std::string full = dir + "/" + name;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    // The times are taken before the contents are read, so this function's own reading cannot show
    // in them. An entry that has gone in the meantime is skipped.
    if (lstat(full.c_str(), &st) != 0) continue;
    EntryState& state = out[rel];
    // Links, pipes and sockets all become 'o' and are not opened; opening a pipe without a writer
    // could block.
    state.cKind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
    state.llMode = st.st_mode & 07777;
    state.llModified = Nanoseconds(st.st_mtim);
    state.llAccessed = Nanoseconds(st.st_atim);
    if (state.cKind == 'f') state.szBytes = ReadQuietly(full);
    if (state.cKind == 'd') EntriesInto(full, rel, out);
  }
}

// Reads both outputs until the converter has closed them.
void ReadBoth(int iOut, int iErr, std::string& szOut, std::string& szErr) {
  // Waits for both at once, because a converter stuck on a full error pipe would not close its
  // output, and the reverse.
  pollfd afd[2] = {{iOut, POLLIN, 0}, {iErr, POLLIN, 0}};
  std::string* apszInto[2] = {&szOut, &szErr};
  int iOpen = 2;
  while (iOpen > 0) {
    if (poll(afd, 2, -1) < 0) {
      // A signal that interrupts the wait is no failure, so the wait starts again.
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too: what is left in the pipe comes first, and then 0
      // for its end.
      if (afd[i].fd < 0 || afd[i].revents == 0) continue;
      char acBuf[65536];
      ssize_t iRead = read(afd[i].fd, acBuf, sizeof acBuf);
      if (iRead > 0) {
        apszInto[i]->append(acBuf, static_cast<std::size_t>(iRead));
      } else {
        // poll passes over negative descriptors, so the finished pipe no longer wakes it while the
        // other is still open. The caller keeps its own copy and closes it.
        afd[i].fd = -1;
        --iOpen;
      }
    }
  }
}

}  // namespace with_arguments

ArgumentRun RunConverterWithArguments(const std::string& cwd, const std::vector<std::string>& vArgs,
                                      const std::string& input) {
  ArgumentRun run;
  int aiIn[2], aiOut[2], aiErr[2];
  if (pipe(aiIn) != 0 || pipe(aiOut) != 0 || pipe(aiErr) != 0) return run;
  std::vector<char*> argv;
  // Argument zero is a local copy, since execv takes writable strings. The argv entries point into
  // program and args, so neither may change before the exec.
  std::string program = YRMA_2_BINARY;
  argv.push_back(&program[0]);
  std::vector<std::string> args = vArgs;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  // A converter that ends before reading every answer must not kill the tests.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(aiIn[0], 0);
    dup2(aiOut[1], 1);
    dup2(aiErr[1], 2);
    // With its copies in place as 0, 1 and 2 the child drops all six originals; a kept writing end
    // of its input would hide the end of input from it.
    for (int fd : {aiIn[0], aiIn[1], aiOut[0], aiOut[1], aiErr[0], aiErr[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    // The same statuses as in ChildProcess: 126 if the directory cannot be entered, 127 if the
    // program cannot be run.
    _exit(127);
  }
  close(aiIn[0]);
  close(aiOut[1]);
  close(aiErr[1]);
  if (pid > 0) {
    // The answers are short: they fit in the pipe, so writing first cannot block.
    ssize_t iIgnored = write(aiIn[1], input.data(), input.size());
    (void)iIgnored;
  }
  // Ends the input before reading starts, so a converter that reads to the end of its input can go
  // on and finish.
  close(aiIn[1]);
  if (pid > 0) with_arguments::ReadBoth(aiOut[0], aiErr[0], run.out, run.err);
  close(aiOut[0]);
  close(aiErr[0]);
  int iStatus = 0;
  // Collected after both outputs have closed. A converter ended by a signal leaves run.status at
  // its initial value.
  if (pid > 0 && waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus)) run.status = WEXITSTATUS(iStatus);
  return run;
}

std::map<std::string, EntryState> TreeState(const std::string& dir) {
  std::map<std::string, EntryState> out;
  // Relative keys and an empty prefix, as on Windows; dir itself is not recorded.
  with_arguments::EntriesInto(dir, "", out);
  return out;
}

#endif
