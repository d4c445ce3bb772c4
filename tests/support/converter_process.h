// The converter as a process of its own, the way a user runs it: started in
// a directory with its answers on standard input, its output read back,
// waited for, killed or interrupted. On Windows also the console that a
// Ctrl+C reaches, and another program that holds a file open.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct RunResult {
  std::string out;  // standard output and error, console line ends read back as "\n"
  int status = -1;  // exit status, or -1 when the process did not exit normally
};

// Runs the converter in the directory cwd with the given standard input.
RunResult RunConverter(const std::string& cwd, const std::string& input);

struct ArgumentRun {
  std::string out;         // standard output, console line ends read back as "\n"
  std::string err;         // standard error, read back the same way
  int status = -1;         // exit status, or -1 when the process did not exit normally
  bool bTimedOut = false;  // it had not ended within the time given, and was killed
};

// Runs the converter in cwd with these arguments after its name and the
// given standard input; its two outputs are kept apart. Given iSecondsLimit,
// a converter that has not ended by then is killed (bTimedOut).
ArgumentRun RunConverterWithArguments(const std::string& cwd, const std::vector<std::string>& vArgs,
                                      const std::string& input, int iSecondsLimit = 0);

// The console lines between the last prompt and the summary: one per tune
// moved or document rewritten, in the order printed; "(no summary)" when the
// output has none.
std::vector<std::string> ProgressLines(const std::string& out);

// One running program with pipes for its standard input and output,
// defined for each system in converter_process.cpp.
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

#ifndef _WIN32
// True when a pipe can be made as small as the tests that kill a run at a
// chosen line need.
constexpr int PIPE_BYTES = 4096;
bool SmallPipes();

// In a child process about to become the converter: standard input from
// aiIn, standard output and error to aiOut, the pipes' other ends closed,
// cwd the current directory (the child ends with 126 when it cannot go there).
void ConnectConverterChild(const int aiIn[2], const int aiOut[2], const std::string& cwd);
#else
// Gives the test process a console of its own, which the converters it
// starts from now on share: a Ctrl+C can then reach them. False when no
// console can be made.
bool ShareAConsoleWithConverters();
// Presses Ctrl+C on that console: every converter on it receives it; the
// test process itself lets it pass.
bool PressCtrlC();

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
