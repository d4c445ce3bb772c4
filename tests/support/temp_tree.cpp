// Temporary trees and their files on each system: POSIX calls, or the wide
// functions of Windows, so that any name reaches the disk as it is.

#include "support/temp_tree.h"

#ifdef _WIN32
#include "support/windows_api.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/texts.h"

namespace {

// Gives a test a fresh directory as its current one, with helpers to fill it, look at it and
// remove it. TempTree enters the directory it makes and on its end goes back before removing it;
// the current directory belongs to the whole process, so nested trees must end in reverse order.
// Snapshot and Directories walk down and key what they find by its path below the start, with "/"
// on both systems. Links met on the way are not followed. Helpers that write or set something up
// throw when they fail, while entries that cannot be removed are passed over.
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
  // Binary, so that Windows does not turn "\n" into "\r\n" and the bytes read back equal those
  // written.
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::string ReadFile(const std::string& path) { return ReadBytes(std::filesystem::u8path(path)); }

void Put(const std::string& path, const std::string& bytes) {
  std::filesystem::path parent = std::filesystem::u8path(path).parent_path();
  // A bare file name has an empty parent, for which there is nothing to make; directories that
  // already exist are no error.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  WriteFile(path, bytes);
}

std::vector<std::string> ListNames(const std::string& dir) {
  // The system lists in an order of its own, so a test that compares whole lists needs them
  // sorted.
  std::vector<std::string> names = ListInOrder(dir);
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32

// ---- Windows ------------------------------------------------------------------

// The helpers take and give UTF-8, as the converter does, and speak UTF-16 to
// the system through its wide functions only: a name outside the code page
// must reach the disk as it is, not as a look-alike.

namespace {

// Longest path the wide functions take.
constexpr DWORD WIDE_PATH_MAX = 32768;

bool IsRealDirectory(DWORD dwAttributes) {
  // Junctions and symbolic links to directories are reparse points. Leaving them out keeps the
  // recursive walks inside the tree and out of loops.
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The path in the form that the system takes as it is: absolute, with "\\?\"
// in front, so that a name the listing gives (one that ends in a dot or a
// space, say) reaches that very entry when it is appended. The path itself
// goes through the usual rules first.
std::wstring Verbatim(const std::string& path) {
  std::wstring wide = Wide(P(path));
  std::vector<wchar_t> full(WIDE_PATH_MAX);
  DWORD dwLen = GetFullPathNameW(wide.c_str(), WIDE_PATH_MAX, full.data(), nullptr);
  // When the buffer is too small the function returns the size it needs, so the second test
  // catches that case and 0 catches the other failures.
  if (dwLen == 0 || dwLen >= WIDE_PATH_MAX) throw std::runtime_error("no full path for " + path);
  std::wstring absolute(full.data(), dwLen);
  while (!absolute.empty() && absolute.back() == L'\\') absolute.pop_back();  // a name is appended after one
  // Tested first, because a path with this prefix also begins with the two backslashes of a
  // network path. "C:\t" becomes "\\?\C:\t", and "\\host\share" becomes "\\?\UNC\host\share".
  if (absolute.compare(0, 4, L"\\\\?\\") == 0) return absolute;
  if (absolute.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

// Names and attributes of every entry of dir but "." and "..".
std::vector<WIN32_FIND_DATAW> ListEntries(const std::wstring& dir) {
  std::vector<WIN32_FIND_DATAW> entries;
  WIN32_FIND_DATAW data;
  HANDLE hFind = FindFirstFileW((dir + L"\\*").c_str(), &data);
  // A directory that cannot be listed looks the same as an empty one to the callers.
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
void RemoveWide(const std::wstring& path) {
  DWORD dwAttributes = GetFileAttributesW(path.c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete a read-only file. dwAttributes keeps the old value, so the choices
  // below still see what the entry was.
  if (dwAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (IsRealDirectory(dwAttributes)) {
    // RemoveDirectoryW takes only empty directories, so the contents go first. ListEntries has
    // closed its search handle by the time anything is removed.
    for (const WIN32_FIND_DATAW& e : ListEntries(path)) RemoveWide(path + L"\\" + e.cFileName);
  }
  // A junction goes as a directory, without what it points to.
  if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

void SnapshotInto(const std::wstring& dir, const std::string& prefix, std::map<std::string, std::string>& out) {
  for (const WIN32_FIND_DATAW& e : ListEntries(dir)) {
    std::wstring full = dir + L"\\" + e.cFileName;
    std::string name = Utf8(e.cFileName);
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    if (IsRealDirectory(e.dwFileAttributes)) {
      SnapshotInto(full, rel, out);
    } else if (!(e.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      // Opened by the wide path, not by the UTF-8 name, which serves only as the key.
      out[rel] = ReadBytes(std::filesystem::path(full));
    }
  }
}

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
  // The call replaces the whole set of attributes, so the ones already there are passed along with
  // the new one.
  if (dwAttributes == INVALID_FILE_ATTRIBUTES || !SetFileAttributesW(Wide(path).c_str(), dwAttributes | dwAttribute)) {
    throw std::runtime_error(std::string("cannot ") + szWhat + " " + path);
  }
}

std::string CurrentDirectory() {
  std::vector<wchar_t> cwd(WIDE_PATH_MAX);
  DWORD dwLen = GetCurrentDirectoryW(WIDE_PATH_MAX, cwd.data());
  // An empty result stands for failure; the destructor of TempTree then does not try to go back.
  return dwLen > 0 && dwLen < WIDE_PATH_MAX ? Utf8(std::wstring(cwd.data(), dwLen)) : std::string();
}

}  // namespace

TempTree::TempTree() {
  wchar_t wszTemp[MAX_PATH + 1];
  DWORD dwLen = GetTempPathW(MAX_PATH + 1, wszTemp);
  // A result above MAX_PATH is the size the function would have needed, not a length it wrote.
  if (dwLen == 0 || dwLen > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  static unsigned s_uCount = 0;
  for (;;) {
    // The temporary path ends in a backslash, so the name follows directly. The process id keeps
    // test processes that run at once apart, and the counter the trees within one process.
    root_ = Utf8(std::wstring(wszTemp, dwLen)) + "yrma_test_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++s_uCount);
    if (CreateDirectoryW(Wide(root_).c_str(), nullptr)) break;
    // A directory left by an earlier process with the same id only moves the counter on; any other
    // error would come back on each try and has to end the loop.
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make " + root_);
  }
  previous_cwd_ = CurrentDirectory();
  if (!SetCurrentDirectoryW(Wide(root_).c_str())) throw std::runtime_error("cannot enter " + root_);
}

TempTree::~TempTree() {
  // Goes back first, since Windows does not remove a directory that is a process's current one. A
  // failure is printed, because an exception leaving a destructor would end the program.
  if (!previous_cwd_.empty() && !SetCurrentDirectoryW(Wide(previous_cwd_).c_str())) {
    std::fprintf(stderr, "cannot go back to %s\n", previous_cwd_.c_str());
  }
  RemoveTree(root_);
}

void RemoveTree(const std::string& path) { RemoveWide(Verbatim(path)); }

bool Exists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string& path) { return IsRealDirectory(AttributesOf(path)); }

void MakeDir(const std::string& path) {
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr)) throw std::runtime_error("mkdir " + path);
}

std::vector<std::string> ListInOrder(const std::string& dir) {
  std::vector<std::string> names;
  // The verbatim form lets a directory whose name ends in a dot or a space be listed under that
  // very name.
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

void MarkHidden(const std::string& path) { AddAttribute(path, FILE_ATTRIBUTE_HIDDEN, "hide"); }

void MarkSystem(const std::string& path) { AddAttribute(path, FILE_ATTRIBUTE_SYSTEM, "mark as system"); }

bool MakeHardLink(const std::string& existing, const std::string& path) {
  // The new name comes first in this call, the existing file second.
  return CreateHardLinkW(Verbatim(path).c_str(), Verbatim(existing).c_str(), nullptr) != 0;
}

void MakeReadOnly(const std::string& path) { AddAttribute(path, FILE_ATTRIBUTE_READONLY, "make read-only"); }

bool IsReadOnly(const std::string& path) {
  DWORD dwAttributes = AttributesOf(path);
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY);
}

#else

// ---- POSIX ------------------------------------------------------------------

namespace {

void SnapshotInto(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& out) {
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened adds nothing to the snapshot, whereas a file that cannot be
  // read throws through ReadFile.
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = dir + "/" + name;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    // lstat describes a link itself, not its target, so links are neither entered nor read.
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      SnapshotInto(full, rel, out);
    } else if (S_ISREG(st.st_mode)) {
      // Only regular files are read: opening a named pipe could block the test for good.
      out[rel] = ReadFile(full);
    }
  }
  closedir(d);
}

void DirectoriesInto(const std::string& dir, const std::string& prefix, std::set<std::string>& out) {
  // The names are collected before the descent, so no directory stays open during the recursion,
  // and the visits come in sorted order.
  for (const std::string& name : ListNames(dir)) {
    std::string full = dir + "/" + name;
    if (!IsDirectory(full)) continue;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    out.insert(rel);
    DirectoriesInto(full, rel, out);
  }
}

}  // namespace

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the tree would be made directly below the root.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/yrma_test_XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  char cwd[4096];
  // If this fails, previous_cwd_ stays empty and the destructor does not try to go back.
  if (getcwd(cwd, sizeof cwd)) previous_cwd_ = cwd;
  if (chdir(root_.c_str()) != 0) throw std::runtime_error("chdir failed");
  // Names the converter remembers belong to the directory it last worked in.
}

TempTree::~TempTree() {
  if (!previous_cwd_.empty() && chdir(previous_cwd_.c_str()) != 0) {
    std::perror("chdir back");
  }
  RemoveTree(root_);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // A path that does not exist counts as removed already.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken rights away from the directory; without them its entries could be
    // neither listed nor removed.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(d);
    }
    // Takes only an empty directory, so it has to come after the loop; a link to a directory goes
    // to unlink instead, and its target stays.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  // A link whose target is gone still exists here, because lstat does not follow it.
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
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

void MarkHidden(const std::string& path) {
  // Without a slash the search gives npos, the largest value of its type, and adding 1 wraps to 0.
  // "a/.b" gives 2, the place of the dot.
  std::size_t uName = path.find_last_of('/') + 1;  // 0 without a slash
  // Hidden is a matter of the name on POSIX, so nothing is changed here: the entry must exist and
  // its name must already start with a dot.
  if (!Exists(path) || path.compare(uName, 1, ".") != 0) throw std::runtime_error("cannot hide " + path);
}

void MakeReadOnly(const std::string& path) {
  struct stat st;
  // The mask clears the three write bits and keeps the rest: 0644 becomes 0444 and 0755 becomes
  // 0555.
  if (lstat(path.c_str(), &st) != 0 || chmod(path.c_str(), st.st_mode & 07555) != 0) {
    throw std::runtime_error("cannot make " + path + " read-only");
  }
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  // True only when owner, group and others all lack the write bit. This judges the mode alone;
  // root can write such a file all the same.
  return lstat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}

int ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  // Drops the file type bits, so a regular file with st_mode 0100644 gives 0644. No mode is
  // negative, which leaves -1 free for failure.
  return static_cast<int>(st.st_mode & 07777);
}

#endif
