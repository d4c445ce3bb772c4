// The state of a tree, read on each system without touching its access
// times where the system allows, and the one comparison of two states.

#include "support/tree_state.h"

#ifdef _WIN32
#include "support/windows_api.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

// The key of the log as Snapshot and TreeState write it, relative to the root: a file of this name
// in a subdirectory has another key and is compared like the rest.
const char* const ERROR_LOG = "yrma_2.err";

// Stops at the first difference of kind: the rest says nothing then.
std::string EntryDiff(const std::string& path, const EntryState& want, const EntryState& have,
                      const Compared& compared) {
  // Each later part begins with a space, which StateDiff counts on when it puts the text in
  // brackets.
  if (want.cKind != have.cKind) return std::string("kind ") + have.cKind + ", not " + want.cKind;
  std::string diff;
  bool bDir = want.cKind == 'd';
  if (path == compared.byLines) {
    // With '\r' gone from both sides, "a\r\nb\r\n" equals "a\nb\n"; a missing final line end makes
    // no difference either.
    if (Lines(Without(want.bytes, '\r')) != Lines(Without(have.bytes, '\r'))) diff += " lines";
  } else if (want.bytes != have.bytes) {
    diff += " bytes";
    if (want.bytes.size() != have.bytes.size()) {
      diff += " (" + std::to_string(have.bytes.size()) + ", not " + std::to_string(want.bytes.size()) + ")";
    }
  }
  if (compared.bLinkTargets && want.target != have.target) diff += " target (" + have.target + ")";
  if (!compared.bModesAndTimes) return diff;
  if (path != compared.byLines) {
    // Adding, removing or renaming an entry moves its directory's time, so a directory counts only
    // when the caller asks for it.
    if (want.llModified != have.llModified && (!bDir || compared.bDirectoryTimes)) diff += " modified";
    // Recording where a link points reads it, which sets its own access time.
    bool bAccess = bDir ? compared.bDirectoryTimes : compared.bFileAccessTimes && want.target.empty();
    // On Windows both sides hold -1, so this finds nothing there.
    if (want.llAccessed != have.llAccessed && bAccess) diff += " accessed";
  }
  // Outside the test for byLines, so the file compared by its lines still has to keep its mode.
  if (want.llMode != have.llMode) diff += " mode";
  return diff;
}

// A state of regular files only.
std::map<std::string, EntryState> FilesState(const std::map<std::string, std::string>& files) {
  std::map<std::string, EntryState> state;
  // Mode and times keep their defaults, so such a state only fits a comparison that leaves them
  // out, as ContentOnly does.
  for (const auto& file : files) state[file.first] = FileState(file.second);
  return state;
}

}  // namespace

EntryState FileState(const std::string& bytes) {
  EntryState entry;
  entry.cKind = 'f';
  entry.bytes = bytes;
  return entry;
}

#ifdef _WIN32

namespace {

void EntriesInto(const std::wstring& dir, const std::string& prefix, std::map<std::string, EntryState>& out) {
  WIN32_FIND_DATAW data;
  HANDLE hFind = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (hFind == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    // Following "." or ".." would recurse without end or leave the tree.
    if (name == L"." || name == L"..") continue;
    std::wstring full = dir + L"\\" + name;
    std::string rel = prefix.empty() ? Utf8(name) : prefix + "/" + Utf8(name);
    EntryState& state = out[rel];
    DWORD dwAttributes = data.dwFileAttributes;
    // A link to a directory carries the directory attribute too, so this is tested first; as 'o'
    // it is neither read nor entered.
    bool bLink = (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    state.cKind = bLink ? 'o' : (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 'd' : 'f';
    state.llMode = dwAttributes;
    // The two 32-bit halves make one 64-bit count: high 1 and low 5 give 4294967301.
    state.llModified =
        static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime);
    if (state.cKind == 'f') state.bytes = ReadFile(Utf8(full));
    if (state.cKind == 'd') EntriesInto(full, rel, out);
  } while (FindNextFileW(hFind, &data));
  FindClose(hFind);
}

}  // namespace

std::map<std::string, EntryState> TreeState(const std::string& dir) {
  std::map<std::string, EntryState> out;
  EntriesInto(Wide(dir), "", out);
  return out;
}
#else

namespace {

#ifdef O_NOATIME
constexpr int NO_ACCESS_TIME = O_NOATIME;
#else
// Adds no flag, so OpenQuietly opens plainly where the system has no such request.
constexpr int NO_ACCESS_TIME = 0;
#endif

// Opens without touching the access time where the system lets the owner ask.
int OpenQuietly(const std::string& path, int iFlags) {
  int iFd = open(path.c_str(), iFlags | NO_ACCESS_TIME);
  // Linux refuses O_NOATIME with EPERM to anyone but the owner or a privileged process; the second
  // open works then, but may move the access time.
  if (iFd < 0 && errno == EPERM) iFd = open(path.c_str(), iFlags);
  return iFd;
}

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

std::string LinkTarget(const std::string& path) {
  char acTarget[4096];
  // readlink writes no terminator, so the string is built from the returned length; a failed call
  // gives "".
  ssize_t iLength = readlink(path.c_str(), acTarget, sizeof acTarget);
  return iLength < 0 ? std::string() : std::string(acTarget, static_cast<std::size_t>(iLength));
}

// Widened before the multiplication, so that it is done in 64 bits; 2 s and 5 ns give 2000000005.
long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

void EntriesInto(const std::string& dir, const std::string& prefix, std::map<std::string, EntryState>& out) {
  int iFd = OpenQuietly(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (iFd < 0) return;
  // On success the stream owns iFd and closedir closes it; only on failure is it still ours to
  // close.
  DIR* d = fdopendir(iFd);
  if (!d) {
    close(iFd);
    return;
  }
  // The names are gathered and the directory closed before any recursion, so a deep tree does not
  // hold one descriptor open per level.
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
    // Taken before the entry is read, listed or followed, so the recorded times are those from
    // before our own reading. An entry that has gone since the listing is left out.
    if (lstat(full.c_str(), &st) != 0) continue;
    EntryState& state = out[rel];
    state.cKind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
    // The permission bits with setuid, setgid and sticky; the file type is already in cKind.
    state.llMode = st.st_mode & 07777;
    state.llModified = Nanoseconds(st.st_mtim);
    state.llAccessed = Nanoseconds(st.st_atim);
    if (state.cKind == 'f') state.bytes = ReadQuietly(full);
    if (S_ISLNK(st.st_mode)) state.target = LinkTarget(full);
    if (state.cKind == 'd') EntriesInto(full, rel, out);
  }
}

}  // namespace

std::map<std::string, EntryState> TreeState(const std::string& dir) {
  std::map<std::string, EntryState> out;
  EntriesInto(dir, "", out);
  return out;
}
#endif

Compared ContentOnly() {
  Compared compared;
  compared.bModesAndTimes = false;
  compared.bLinkTargets = true;
  return compared;
}

std::string StateDiff(const std::map<std::string, EntryState>& want, const std::map<std::string, EntryState>& have,
                      const Compared& compared) {
  std::string diff;
  int iShown = 0;
  auto note = [&](const std::string& line) {
    // Counts on past the 20 lines shown, so the end can name the rest: 23 differences give 20
    // lines and "... 3 more".
    if (++iShown <= 20) diff += line + "\n";
  };
  for (const auto& wanted : want) {
    auto it = have.find(wanted.first);
    if (it == have.end()) {
      note("missing: " + wanted.first);
      continue;
    }
    std::string entry = EntryDiff(wanted.first, wanted.second, it->second, compared);
    if (!entry.empty()) note("changed: " + wanted.first + " (" + entry + " )");
  }
  for (const auto& had : have) {
    // Entries in both trees were compared above; only those that want lacks are left to report.
    if (!want.count(had.first)) note("unexpected: " + had.first);
  }
  if (iShown > 20) diff += "... " + std::to_string(iShown - 20) + " more\n";
  return diff;
}

std::string StateDiff(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& have) {
  return StateDiff(FilesState(want), FilesState(have), ContentOnly());
}

std::string UndoDiff(const std::map<std::string, EntryState>& original, std::map<std::string, EntryState> now,
                     const std::string& document) {
  // now is a copy, so the caller's state keeps its log entry.
  now.erase(ERROR_LOG);
  Compared compared;
  // Files still have to keep their modified time; only directory times and access times, which
  // renaming and reading move, are let go.
  compared.bDirectoryTimes = false;
  compared.bFileAccessTimes = false;
  compared.byLines = document;
  return StateDiff(original, now, compared);
}

std::map<std::string, std::string> TreeAndLog(const std::string& root, std::vector<std::string>& log) {
  std::map<std::string, std::string> tree = Snapshot(root);
  auto it = tree.find(ERROR_LOG);
  // Cleared even when there is no log, so lines from an earlier call do not remain.
  log.clear();
  if (it != tree.end()) {
    // The lines are taken before erase, which ends the life of what it points to.
    log = Sorted(Lines(AsLines(it->second)));
    tree.erase(it);
  }
  return tree;
}
