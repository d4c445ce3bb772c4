// Helpers for tests that work on real files in a temporary directory. They
// work the same on POSIX and on Windows; the few helpers at the end say what
// differs between the two, so that a test can state one expectation for both.
// Every path given to them or given back by them is UTF-8, on both systems.
#pragma once

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes. While it lives the process works inside it.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string previous_cwd_;
};

// All paths below are relative to the current directory unless absolute; '/'
// separates on every system.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);       // without following a final link
bool IsDirectory(const std::string& path);  // a directory, not a link to one
void MakeDir(const std::string& path);
std::vector<std::string> ListNames(const std::string& dir);    // sorted, no "." and ".."
std::vector<std::string> ListInOrder(const std::string& dir);  // the system's own order, no "." and ".."

void Put(const std::string& path, const std::string& bytes);  // WriteFile, making missing directories first

// Every regular file below dir, keyed by its path relative to dir with '/'
// between the names on every system ("a/b.sid").
std::map<std::string, std::string> Snapshot(const std::string& dir);

// Every real directory below dir (links not followed), relative to dir as in Snapshot.
std::set<std::string> Directories(const std::string& dir);

// Bytes of a PSID header with the given title (at most 32 bytes, NUL padded)
// followed by body bytes.
std::string PsidBytes(const std::string& title, const std::string& body = "body");

struct RunResult {
  std::string out;  // standard output and error, console line ends read back as "\n"
  int status = -1;  // exit status, or -1 when the process did not exit normally
};

// Runs the converter in the directory cwd with the given standard input.
RunResult RunConverter(const std::string& cwd, const std::string& input);

// The console lines between the last prompt and the summary: one per file
// written, in the order printed; "(no summary)" when the output has none.
std::vector<std::string> ProgressLines(const std::string& out);

// What Change_SID_Filename did, called as the walk calls it: on a buffer of
// BUFF_LEN characters holding the path with this system's separators.
struct RenameOutcome {
  int iResult;
  std::string szAfter;  // the caller's buffer after the call
  std::string szOut;    // what went to the console
};
RenameOutcome RenameAsTheWalkDoes(const std::string& posixStylePath);

// One running program with pipes for its standard input and output,
// defined for each system in test_tree.cpp.
struct ChildProcess;

// The converter running in cwd with its standard input kept open, so that
// each answer is given only once its prompt has shown.
class ConverterSession {
 public:
  // The converter with these arguments after its name.
  explicit ConverterSession(const std::string& cwd, const std::vector<std::string>& vArgs = {});
  ~ConverterSession();  // ends the converter if it still runs
  ConverterSession(const ConverterSession&) = delete;
  ConverterSession& operator=(const ConverterSession&) = delete;

  // Reads until the output so far ends with tail; false when the program
  // shows nothing more for a few seconds or ends first.
  bool WaitFor(const std::string& tail);
  // Reads until the output so far holds part uCount times; false likewise.
  bool WaitForCount(const std::string& part, std::size_t uCount);
  // Reads whatever comes for this long, so that the converter never waits for its reader.
  void ReadFor(int iMilliseconds);
  void Type(const std::string& text);
  // Ends the converter at once, as a power cut would end it.
  void Kill();
#ifndef _WIN32
  void Signal(int iSignal);
  // After Finish: the signal that ended the converter, or 0.
  int EndSignal() const;
#endif
  // Closes the input, reads to the end and returns the exit status (on
  // POSIX -1 when a signal ended it; on Windows a killed converter gives 1).
  int Finish();
  // Everything read so far, console line ends read back as "\n".
  std::string out() const;

 private:
  std::unique_ptr<ChildProcess> process_;
};

// ---- Texts, the console and the error log ------------------------------------

std::string Upper(std::string text);                      // ASCII letters only
std::vector<std::string> Lines(const std::string& text);  // cut at '\n'; a final '\n' starts no line
std::vector<std::string> Sorted(std::vector<std::string> lines);

// The release document as the update writes it: its lines as read from its
// bytes, every line ended with NL(), the fifth one the release 2.0 line.
std::string RewrittenDocument(const std::string& document);

// Sends std::cout into a string while it lives.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(captured_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string Text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* old_;
};

// The run's error log, open as ./yrma_2.err with a fresh count while it lives.
class ScopedErrorLog {
 public:
  ScopedErrorLog();
  ~ScopedErrorLog();
  ScopedErrorLog(const ScopedErrorLog&) = delete;
  ScopedErrorLog& operator=(const ScopedErrorLog&) = delete;
  std::string Text() const;
};

// ---- What differs between the systems ---------------------------------------

// The path with every '/' turned into this system's separator, as the
// converter prints and logs it: P("./GAMES/A-F/x.sid") is .\GAMES\A-F\x.sid
// on Windows.
std::string P(const std::string& posixStylePath);

// The line end that text streams write to disk here: "\n", or "\r\n" on Windows.
std::string NL();

// The bytes of a text file written here holding these lines: every "\n" as NL().
std::string TextBytes(const std::string& lines);

// The other way: the lines of a text file written here, every NL() read back
// as "\n". Bytes that no text stream here writes (a line feed alone on
// Windows) are given back as they are, so that a comparison shows them.
std::string AsLines(const std::string& bytes);

// Marks an entry hidden as this system does: on POSIX a name that begins
// with '.' is hidden already; Windows wants the hidden attribute as well.
void MarkHidden(const std::string& path);

// A second name for an existing file (a hard link); false when the file
// system makes none.
bool MakeHardLink(const std::string& existing, const std::string& path);

// A read-only file: no write permission bits on POSIX, the read-only
// attribute on Windows.
void MakeReadOnly(const std::string& path);
bool IsReadOnly(const std::string& path);

#ifndef _WIN32
// The permission bits of path itself (a link is not followed), or -1.
int ModeOf(const std::string& path);

// True when a pipe can be made as small as the tests that kill a run at a
// chosen line need.
constexpr int PIPE_BYTES = 4096;
bool SmallPipes();

// In a child process about to become the converter: standard input from
// aiIn, standard output and error to aiOut, the pipes' other ends closed,
// cwd the current directory (the child ends with 126 when it cannot go there).
void ConnectConverterChild(const int aiIn[2], const int aiOut[2], const std::string& cwd);

// A file system of its own for one test: an image file, attached to a loop
// device and mounted below a fresh temporary directory. Needs root. Whatever
// happens to the test, the object's end unmounts it, detaches the device and
// removes the image.
enum ImageKind { IMAGE_EXT4, IMAGE_EXFAT };

class MountedImage {
 public:
  MountedImage(ImageKind eKind, int iMegabytes);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Empty when the image is mounted; else why it could not be, for a skip message.
  const std::string& why() const { return why_; }
  const std::string& dir() const { return mount_dir_; }  // the mount point, absolute
  // False when the command failed; why() then says why.
  bool Unmount();
  bool Mount();

 private:
  bool Run(const std::string& command);
  ImageKind kind_;
  std::string work_dir_;  // holds the image and the mount point
  std::string image_;
  std::string mount_dir_;
  std::string device_;  // the loop device, once attached
  bool mounted_ = false;
  std::string why_;
};
#else
// The system attribute, which Windows gives its own files; it hides nothing.
void MarkSystem(const std::string& path);

// Gives the test process a console of its own, which the converters it
// starts from now on share: a Ctrl+C can then reach them. False when no
// console can be made.
bool ShareAConsoleWithConverters();
// Presses Ctrl+C on that console: every converter on it receives it; the
// test process itself lets it pass.
bool PressCtrlC();

// UTF-8 to UTF-16; throws on bytes that are no UTF-8.
std::wstring Wide(const std::string& text);
// UTF-16 to UTF-8; a unit that UTF-8 cannot carry (an unpaired surrogate)
// comes out as \uXXXX, as the converter shows it.
std::string Utf8(const std::wstring& text);

// Another program (hold_open.exe) holding a file open for reading, sharing
// it for reading only, while the object lives: nobody may rename or remove
// the file meanwhile.
class FileHolder {
 public:
  explicit FileHolder(const std::string& path);
  ~FileHolder();  // lets the file go and waits for the holder to end
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  // False when the holder could not open the file.
  bool Holding() const { return holding_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  bool holding_ = false;
};
#endif

// ---- Runs with arguments, and everything a run could change -----------------

struct ArgumentRun {
  std::string out;  // standard output, console line ends read back as "\n"
  std::string err;  // standard error, read back the same way
  int status = -1;  // exit status, or -1 when the process did not exit normally
};

// Runs the converter in cwd with these arguments after its name and the
// given standard input; its two outputs are kept apart.
ArgumentRun RunConverterWithArguments(const std::string& cwd, const std::vector<std::string>& vArgs,
                                      const std::string& input);

// One entry as a run could change it.
struct EntryState {
  char cKind = '?';           // 'd' a real directory, 'f' a regular file, 'o' anything else
  std::string szBytes;        // a file's content
  long long llMode = 0;       // the permission bits on POSIX, the attributes on Windows
  long long llModified = 0;   // in the system's own units
  long long llAccessed = -1;  // likewise; -1 where it is not read (Windows)
};

// Every entry below dir, keyed as in Snapshot; links are not followed.
// Reading it leaves the access times alone where the system lets the owner ask.
std::map<std::string, EntryState> TreeState(const std::string& dir);
