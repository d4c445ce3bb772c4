#include "support/tree_state.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ may have set it
#define NOMINMAX
#endif
#include <windows.h>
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

const char* const ERROR_LOG = "yrma_2.err";

std::string EntryDiff(const std::string& szPath, const EntryState& want, const EntryState& have,
                      const Compared& compared) {
  if (want.cKind != have.cKind) return std::string("kind ") + have.cKind + ", not " + want.cKind;
  std::string szDiff;
  bool bDir = want.cKind == 'd';
  if (szPath == compared.szByLines) {
    if (Lines(Without(want.szBytes, '\r')) != Lines(Without(have.szBytes, '\r'))) szDiff += " lines";
  } else {
    if (want.szBytes != have.szBytes) szDiff += " bytes";
    if (want.llModified != have.llModified && (!bDir || compared.bDirectoryTimes)) szDiff += " modified";
    bool bAccess = bDir ? compared.bDirectoryTimes : compared.bFileAccessTimes;
    if (want.llAccessed != have.llAccessed && bAccess) szDiff += " accessed";
  }
  if (want.llMode != have.llMode) szDiff += " mode";
  return szDiff;
}

}  // namespace

#ifdef _WIN32

namespace {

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
    state.llMode = dwAttributes;
    state.llModified =
        static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime);
    if (state.cKind == 'f') state.szBytes = ReadFile(Utf8(wszFull));
    if (state.cKind == 'd') EntriesInto(wszFull, szRel, out);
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
constexpr int NO_ACCESS_TIME = 0;
#endif

// Opens without touching the access time where the system lets the owner ask.
int OpenQuietly(const std::string& path, int iFlags) {
  int iFd = open(path.c_str(), iFlags | NO_ACCESS_TIME);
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

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

void EntriesInto(const std::string& dir, const std::string& prefix, std::map<std::string, EntryState>& out) {
  int iFd = OpenQuietly(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (iFd < 0) return;
  DIR* d = fdopendir(iFd);
  if (!d) {
    close(iFd);
    return;
  }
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
    if (lstat(full.c_str(), &st) != 0) continue;
    EntryState& state = out[rel];
    state.cKind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
    state.llMode = st.st_mode & 07777;
    state.llModified = Nanoseconds(st.st_mtim);
    state.llAccessed = Nanoseconds(st.st_atim);
    if (state.cKind == 'f') state.szBytes = ReadQuietly(full);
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

std::string StateDiff(const std::map<std::string, EntryState>& mapWant,
                      const std::map<std::string, EntryState>& mapHave, const Compared& compared) {
  std::string szDiff;
  int iShown = 0;
  auto note = [&](const std::string& szLine) {
    if (++iShown <= 20) szDiff += szLine + "\n";
  };
  for (const auto& want : mapWant) {
    auto it = mapHave.find(want.first);
    if (it == mapHave.end()) {
      note("missing: " + want.first);
      continue;
    }
    std::string szEntry = EntryDiff(want.first, want.second, it->second, compared);
    if (!szEntry.empty()) note("changed: " + want.first + " (" + szEntry + " )");
  }
  for (const auto& have : mapHave) {
    if (!mapWant.count(have.first)) note("unexpected: " + have.first);
  }
  if (iShown > 20) szDiff += "... " + std::to_string(iShown - 20) + " more\n";
  return szDiff;
}

std::string UndoDiff(const std::map<std::string, EntryState>& mapOriginal, std::map<std::string, EntryState> mapNow,
                     const std::string& szDocument) {
  mapNow.erase(ERROR_LOG);
  Compared compared;
  compared.bDirectoryTimes = false;
  compared.bFileAccessTimes = false;
  compared.szByLines = szDocument;
  return StateDiff(mapOriginal, mapNow, compared);
}
