// Helpers for tests that work on real files in a temporary directory.
#pragma once

#include <map>
#include <string>
#include <vector>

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

// All paths below are relative to the current directory unless absolute.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);  // without following a final link
void MakeDir(const std::string& path);
std::vector<std::string> ListNames(const std::string& dir);  // sorted, no "." and ".."

// Every regular file below dir, keyed by its path relative to dir ("a/b.sid").
std::map<std::string, std::string> Snapshot(const std::string& dir);

// Bytes of a PSID header with the given title (at most 32 bytes, NUL padded)
// followed by body bytes.
std::string PsidBytes(const std::string& title, const std::string& body = "body");

struct RunResult {
  std::string out;
  int status = -1;  // exit status, or -1 when the process did not exit normally
};

// Runs the converter in the directory cwd with the given standard input.
RunResult RunConverter(const std::string& cwd, const std::string& input);
