// The converter as a child process on each system: pipes for its standard
// input and outputs, started with fork and exec or with CreateProcessW.

#include "support/converter_process.h"

#ifdef _WIN32
#include "support/windows_api.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <vector>

#include "support/texts.h"

namespace {

// How long a session waits for more output before it gives up: a loaded
// machine running the suite side by side under Wine can be quiet for seconds.
constexpr int QUIET_LIMIT_MS = 15000;

// A moment to stop waiting at; none by default.
class Deadline {
 public:
  Deadline() = default;
  explicit Deadline(int iSeconds)
      : bSet_(iSeconds > 0), tEnd_(std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds)) {}
  bool Passed() const { return bSet_ && std::chrono::steady_clock::now() >= tEnd_; }
  // For poll: -1 without a deadline.
  int MillisecondsLeft() const {
    if (!bSet_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd_ - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  }

 private:
  bool bSet_ = false;
  std::chrono::steady_clock::time_point tEnd_;
};

}  // namespace

std::vector<std::string> ProgressLines(const std::string& out) {
  std::size_t uStart = out.rfind("> ");
  std::size_t uEnd = out.rfind("\nConversion time = ");
  if (uStart == std::string::npos || uEnd == std::string::npos || uEnd < uStart) return {"(no summary)"};
  std::string middle = out.substr(uStart + 2, uEnd - uStart - 2);
  middle.erase(0, middle.find_first_not_of('\n'));
  return Lines(middle);
}

#ifdef _WIN32

// ---- Windows ------------------------------------------------------------------

namespace {

// Longest path the wide functions take.
constexpr DWORD WIDE_PATH_MAX = 32768;

// A program built with the tests lies beside the test program; a path of the
// build machine would mean nothing under Wine.
std::wstring BesideTests(const std::string& built) {
  std::vector<wchar_t> module(WIDE_PATH_MAX);
  DWORD dwLen = GetModuleFileNameW(nullptr, module.data(), WIDE_PATH_MAX);
  std::wstring dir(module.data(), dwLen);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  return dir + Wide(built.substr(built.find_last_of("\\/") + 1));
}

// An argument quoted so that the program's command line splits back into it:
// backslashes are doubled only where a quote follows them.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t uBackslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++uBackslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * uBackslashes + 1 : uBackslashes, L'\\');
    uBackslashes = 0;
    quoted += c;
  }
  quoted.append(2 * uBackslashes, L'\\');
  return quoted + L"\"";
}

// Reads what the pipe holds into text; false once it is closed for good.
bool Drain(HANDLE hPipe, std::string& text) {
  DWORD dwAvailable = 0;
  if (!PeekNamedPipe(hPipe, nullptr, 0, nullptr, &dwAvailable, nullptr)) return false;
  if (dwAvailable == 0) return true;
  char acBuf[4096];
  DWORD dwRead = 0;
  if (!::ReadFile(hPipe, acBuf, sizeof acBuf, &dwRead, nullptr)) return false;
  text.append(acBuf, dwRead);
  return true;
}

}  // namespace

struct ChildProcess {
  PROCESS_INFORMATION pi = {};
  HANDLE hIn = INVALID_HANDLE_VALUE;   // the child's standard input
  HANDLE hOut = INVALID_HANDLE_VALUE;  // its standard output, and its standard error unless kept apart
  HANDLE hErr = INVALID_HANDLE_VALUE;  // its standard error when kept apart
  std::string raw;
  std::string raw_err;

  bool Start(const std::string& cwd, const std::vector<std::string>& vArgs = {}, bool bErrorsApart = false) {
    std::wstring arguments;
    for (const std::string& arg : vArgs) arguments += (arguments.empty() ? L"" : L" ") + Quoted(Wide(arg));
    return StartProgram(BesideTests(YRMA_2_BINARY), arguments, cwd, bErrorsApart);
  }
  // Ends it at once, as a power cut would.
  void Kill() {
    if (pi.hProcess) TerminateProcess(pi.hProcess, 1);
  }

  // Starts program with the arguments (as one command line tail) in cwd, or
  // in the current directory when cwd is empty.
  bool StartProgram(const std::wstring& program, const std::wstring& arguments, const std::string& cwd,
                    bool bErrorsApart = false) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE hChildIn, hChildOut, hChildErr = INVALID_HANDLE_VALUE;
    // The answers are short: they fit in the pipe, so writing first cannot block.
    if (!CreatePipe(&hChildIn, &hIn, &sa, 65536)) return false;
    if (!CreatePipe(&hOut, &hChildOut, &sa, 65536)) {
      CloseHandle(hChildIn);
      return false;
    }
    if (bErrorsApart && !CreatePipe(&hErr, &hChildErr, &sa, 65536)) {
      CloseHandle(hChildIn);
      CloseHandle(hChildOut);
      return false;
    }
    for (HANDLE hOurs : {hIn, hOut, hErr}) {
      if (hOurs != INVALID_HANDLE_VALUE) SetHandleInformation(hOurs, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hChildIn;
    si.hStdOutput = hChildOut;
    si.hStdError = bErrorsApart ? hChildErr : hChildOut;
    std::wstring command = L"\"" + program + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    std::wstring directory = Wide(cwd);
    // Wine on a loaded machine now and then refuses a start that the next try makes.
    BOOL bStarted = FALSE;
    for (int iTry = 0; iTry < 3 && !bStarted; ++iTry) {
      if (iTry > 0) Sleep(200);
      bStarted = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                cwd.empty() ? nullptr : directory.c_str(), &si, &pi);
    }
    CloseHandle(hChildIn);
    CloseHandle(hChildOut);
    if (bErrorsApart) CloseHandle(hChildErr);
    return bStarted != 0;
  }
  void CloseInput() {
    if (hIn != INVALID_HANDLE_VALUE) CloseHandle(hIn);
    hIn = INVALID_HANDLE_VALUE;
  }
  void Write(const std::string& text) {
    DWORD dwWritten = 0;
    if (hIn != INVALID_HANDLE_VALUE)
      ::WriteFile(hIn, text.data(), static_cast<DWORD>(text.size()), &dwWritten, nullptr);
  }
  // Reads what is there; false at the end of the output or after iTimeoutMs
  // without any (a negative timeout waits for ever).
  bool ReadSome(int iTimeoutMs) {
    for (int iWaited = 0;; iWaited += 10) {
      DWORD dwAvailable = 0;
      if (!PeekNamedPipe(hOut, nullptr, 0, nullptr, &dwAvailable, nullptr)) return false;
      if (dwAvailable > 0 || iTimeoutMs < 0) break;
      if (iWaited >= iTimeoutMs) return false;
      Sleep(10);
    }
    char buf[4096];
    DWORD dwRead = 0;
    if (!::ReadFile(hOut, buf, sizeof buf, &dwRead, nullptr) || dwRead == 0) return false;
    raw.append(buf, dwRead);
    return true;
  }
  // Reads both outputs until the program has closed them; false when the
  // time limit (if one is given) came first.
  bool ReadToEnd(const Deadline& deadline = Deadline()) {
    bool bOutOpen = hOut != INVALID_HANDLE_VALUE, bErrOpen = hErr != INVALID_HANDLE_VALUE;
    while (bOutOpen || bErrOpen) {
      if (deadline.Passed()) return false;
      std::size_t uBefore = raw.size() + raw_err.size();
      if (bOutOpen) bOutOpen = Drain(hOut, raw);
      if (bErrOpen) bErrOpen = Drain(hErr, raw_err);
      if (raw.size() + raw_err.size() == uBefore) Sleep(2);
    }
    return true;
  }
  int Wait() {
    if (!pi.hProcess || WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD dwCode = 0;
    if (!GetExitCodeProcess(pi.hProcess, &dwCode)) return -1;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    pi.hProcess = nullptr;
    return static_cast<int>(dwCode);
  }
  ~ChildProcess() {
    CloseInput();
    if (hOut != INVALID_HANDLE_VALUE) CloseHandle(hOut);
    if (hErr != INVALID_HANDLE_VALUE) CloseHandle(hErr);
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, INFINITE);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

FileHolder::FileHolder(const std::string& path) : process_(new ChildProcess) {
  if (!process_->StartProgram(BesideTests(HOLD_OPEN_BINARY), L"\"" + Wide(P(path)) + L"\"", "")) return;
  while (process_->raw.find('\n') == std::string::npos && process_->ReadSome(QUIET_LIMIT_MS)) {
  }
  holding_ = AsLines(process_->raw) == "holding\n";
}

FileHolder::~FileHolder() {
  // Its end of input closed, the holder lets the file go and ends.
  process_->CloseInput();
  process_->Wait();
}

namespace {

BOOL WINAPI LetCtrlCPass(DWORD dwEvent) { return dwEvent == CTRL_C_EVENT; }

}  // namespace

bool ShareAConsoleWithConverters() {
  static bool s_bShared = false;
  if (s_bShared) return true;
  // The tests' own output stays where it goes: only the console is new.
  HANDLE ahStd[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
  FreeConsole();
  bool bMade = AllocConsole() != 0;
  SetStdHandle(STD_INPUT_HANDLE, ahStd[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, ahStd[1]);
  SetStdHandle(STD_ERROR_HANDLE, ahStd[2]);
  s_bShared = bMade && SetConsoleCtrlHandler(LetCtrlCPass, TRUE);
  return s_bShared;
}

bool PressCtrlC() { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

#else

// ---- POSIX ------------------------------------------------------------------

struct ChildProcess {
  pid_t pid = -1;
  int in = -1;   // the converter's standard input
  int out = -1;  // its standard output, and its standard error unless kept apart
  int err = -1;  // its standard error when kept apart
  int end_signal = 0;
  std::string raw;
  std::string raw_err;

  bool Start(const std::string& cwd, const std::vector<std::string>& vArgs = {}, bool bErrorsApart = false) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return false;
    if (bErrorsApart && pipe(err_pipe) != 0) return false;
    std::vector<std::string> args = vArgs;
    std::vector<char*> argv = {const_cast<char*>(YRMA_2_BINARY)};
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // A converter that ends before reading every answer must not kill the tests.
    signal(SIGPIPE, SIG_IGN);
    pid = fork();
    if (pid == 0) {
      signal(SIGPIPE, SIG_DFL);
      ConnectConverterChild(in_pipe, out_pipe, cwd);
      if (bErrorsApart) {
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        close(err_pipe[1]);
      }
      execv(YRMA_2_BINARY, argv.data());
      _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    in = in_pipe[1];
    out = out_pipe[0];
    if (bErrorsApart) {
      close(err_pipe[1]);
      err = err_pipe[0];
    }
    return pid > 0;
  }
  void CloseInput() {
    if (in >= 0) close(in);
    in = -1;
  }
  void Write(const std::string& text) {
    ssize_t ignored = in >= 0 ? write(in, text.data(), text.size()) : 0;
    (void)ignored;
  }
  // Reads what is there; false at the end of the output or after iTimeoutMs
  // without any (a negative timeout waits for ever).
  bool ReadSome(int iTimeoutMs) {
    pollfd pfd = {out, POLLIN, 0};
    if (poll(&pfd, 1, iTimeoutMs) != 1) return false;
    char buf[65536];
    ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) return false;
    raw.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads both outputs until the program has closed them; false when the
  // time limit (if one is given) came first.
  bool ReadToEnd(const Deadline& deadline = Deadline()) {
    pollfd afd[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* apInto[2] = {&raw, &raw_err};
    int iOpen = (out >= 0) + (err >= 0);
    while (iOpen > 0) {
      int iReady = poll(afd, 2, deadline.MillisecondsLeft());
      if (iReady == 0) return false;
      if (iReady < 0) {
        if (errno == EINTR) continue;
        return true;
      }
      for (int i = 0; i < 2; ++i) {
        if (afd[i].fd < 0 || afd[i].revents == 0) continue;
        char acBuf[65536];
        ssize_t iRead = read(afd[i].fd, acBuf, sizeof acBuf);
        if (iRead > 0) {
          apInto[i]->append(acBuf, static_cast<std::size_t>(iRead));
        } else {
          afd[i].fd = -1;
          --iOpen;
        }
      }
    }
    return true;
  }
  int Wait() {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() { Signal(SIGKILL); }
  void Signal(int iSignal) {
    if (pid > 0) kill(pid, iSignal);
  }
  ~ChildProcess() {
    CloseInput();
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

void ConnectConverterChild(const int aiIn[2], const int aiOut[2], const std::string& cwd) {
  dup2(aiIn[0], 0);
  dup2(aiOut[1], 1);
  dup2(aiOut[1], 2);
  close(aiIn[0]);
  close(aiIn[1]);
  close(aiOut[0]);
  close(aiOut[1]);
  if (chdir(cwd.c_str()) != 0) _exit(126);
}

bool SmallPipes() {
#ifdef F_SETPIPE_SZ
  int aiPipe[2];
  if (pipe(aiPipe) != 0) return false;
  bool bSmall = fcntl(aiPipe[1], F_SETPIPE_SZ, PIPE_BYTES) == PIPE_BYTES;
  close(aiPipe[0]);
  close(aiPipe[1]);
  return bSmall;
#else
  return false;
#endif
}

#endif

// ---- Shared by both systems, on top of ChildProcess --------------------------

RunResult RunConverter(const std::string& cwd, const std::string& input) {
  RunResult result;
  ChildProcess process;
  if (!process.Start(cwd)) return result;
  // The answers are short: they fit in the pipe, so writing first cannot block.
  process.Write(input);
  process.CloseInput();
  while (process.ReadSome(-1)) {
  }
  result.status = process.Wait();
  result.out = AsLines(process.raw);
  return result;
}

ConverterSession::ConverterSession(const std::string& cwd, const std::vector<std::string>& vArgs)
    : process_(new ChildProcess) {
  process_->Start(cwd, vArgs);
}

ConverterSession::~ConverterSession() = default;

void ConverterSession::Type(const std::string& text) { process_->Write(text); }

int ConverterSession::Finish() {
  process_->CloseInput();
  while (process_->ReadSome(QUIET_LIMIT_MS)) {
  }
  return process_->Wait();
}

std::string ConverterSession::out() const { return AsLines(process_->raw); }

bool ConverterSession::WaitForCount(const std::string& part, std::size_t uCount) {
  for (std::size_t uFound = 0, uPos = 0;;) {
    for (; (uPos = process_->raw.find(part, uPos)) != std::string::npos; uPos += part.size()) {
      if (++uFound >= uCount) return true;
    }
    uPos = process_->raw.size() < part.size() ? 0 : process_->raw.size() - part.size() + 1;
    if (!process_->ReadSome(QUIET_LIMIT_MS)) return false;
  }
}

void ConverterSession::ReadFor(int iMilliseconds) {
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
  for (auto tNow = std::chrono::steady_clock::now(); tNow < tEnd; tNow = std::chrono::steady_clock::now()) {
    auto iLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count();
    // False once the time is up, or at the end of the output.
    if (!process_->ReadSome(static_cast<int>(iLeft) + 1)) return;
  }
}

void ConverterSession::Kill() { process_->Kill(); }

#ifndef _WIN32
void ConverterSession::Signal(int iSignal) { process_->Signal(iSignal); }

int ConverterSession::EndSignal() const { return process_->end_signal; }
#endif

bool ConverterSession::WaitFor(const std::string& tail) {
  for (;;) {
    std::string text = out();
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) return true;
    if (!process_->ReadSome(QUIET_LIMIT_MS)) return false;
  }
}

ArgumentRun RunConverterWithArguments(const std::string& cwd, const std::vector<std::string>& vArgs,
                                      const std::string& input, int iSecondsLimit) {
  ArgumentRun run;
  ChildProcess process;
  if (!process.Start(cwd, vArgs, true)) return run;
  // The answers are short: they fit in the pipe, so writing first cannot block.
  process.Write(input);
  process.CloseInput();
  if (!process.ReadToEnd(Deadline(iSecondsLimit))) {
    run.bTimedOut = true;
    process.Kill();
  }
  run.status = process.Wait();
  run.out = AsLines(process.raw);
  run.err = AsLines(process.raw_err);
  return run;
}
