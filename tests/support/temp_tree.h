// Temporary trees on the real file system and the files in them: made,
// read, listed and given the attributes a test wants. They work the same on
// POSIX and on Windows; the few that only one system has say so.
#pragma once

#include <map>
#include <set>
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

// All paths below are UTF-8 and relative to the current directory unless
// absolute; '/' separates on every system.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);       // without following a final link
bool IsDirectory(const std::string& path);  // a directory, not a link to one
void MakeDir(const std::string& path);
std::vector<std::string> ListNames(const std::string& dir);    // sorted, no "." and ".."
std::vector<std::string> ListInOrder(const std::string& dir);  // the system's own order, no "." and ".."

void Put(const std::string& path, const std::string& bytes);  // WriteFile, making missing directories first

// Removes path and everything below it; links are removed, not followed.
void RemoveTree(const std::string& path);

// Every regular file below dir, keyed by its path relative to dir with '/'
// between the names on every system ("a/b.sid").
std::map<std::string, std::string> Snapshot(const std::string& dir);

// Every real directory below dir (links not followed), relative to dir as in Snapshot.
std::set<std::string> Directories(const std::string& dir);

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

#ifdef _WIN32
// The system attribute, which Windows gives its own files; it hides nothing.
void MarkSystem(const std::string& path);
#else
// The permission bits of path itself (a link is not followed), or -1.
int ModeOf(const std::string& path);
#endif
