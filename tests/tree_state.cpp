/*
 * Compares recorded states of a directory tree and picks apart the lines of a map, so that tests
 * can check what a run changed. StateDiff walks two path-keyed maps and leaves each shared path to
 * EntryDiff, while a Compared says which differences count. UndoDiff is the same comparison with
 * looser settings. MapLines turns a map file into records, which Moves then filters. The functions
 * share no mutable state, and an empty diff means equality.
 */
#include "tree_state.h"

#include <algorithm>
#include <stdexcept>

namespace {

const char* const ERROR_LOG = "yrma_2.err";

// Each difference adds a word with a space before it, so the result is "" only when nothing that
// counts differs.
std::string EntryDiff(const std::string& szPath, const EntryState& want, const EntryState& have,
                      const Compared& compared) {
  if (want.cKind != have.cKind) return std::string("kind ") + have.cKind + ", not " + want.cKind;
  std::string szDiff;
  bool bDir = want.cKind == 'd';
  if (szPath == compared.szByLines) {
    // Dropping every CR from both sides makes CR LF and LF ends equal. Times are not looked at for
    // this file.
    if (Lines(Without(want.szBytes, '\r')) != Lines(Without(have.szBytes, '\r'))) szDiff += " lines";
  } else {
    if (want.szBytes != have.szBytes) szDiff += " bytes";
    // A file's modification time counts under any settings; only a directory's can be switched
    // off.
    if (want.llModified != have.llModified && (!bDir || compared.bDirectoryTimes)) szDiff += " modified";
    bool bAccess = bDir ? compared.bDirectoryTimes : compared.bFileAccessTimes;
    if (want.llAccessed != have.llAccessed && bAccess) szDiff += " accessed";
  }
  if (want.llMode != have.llMode) szDiff += " mode";
  return szDiff;
}

}  // namespace

// ---- Texts --------------------------------------------------------------------

std::string Join(const std::string& szDir, const std::string& szName) {
  return szDir.empty() ? szName : szDir + "/" + szName;
}

// Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string NameOf(const std::string& szPath) { return szPath.substr(szPath.rfind('/') + 1); }

std::string Without(std::string szText, char c) {
  szText.erase(std::remove(szText.begin(), szText.end(), c), szText.end());
  return szText;
}

bool StartsWith(const std::string& szText, const std::string& szStart) {
  return szText.compare(0, szStart.size(), szStart) == 0;
}

bool EndsWith(const std::string& szText, const std::string& szEnd) {
  // The size check must come first: the unsigned subtraction would wrap for a shorter text, and
  // compare throws when its start lies past the end.
  return szText.size() >= szEnd.size() && szText.compare(szText.size() - szEnd.size(), szEnd.size(), szEnd) == 0;
}

std::vector<std::string> FileLines(const std::string& szPath) {
  return Exists(szPath) ? Lines(AsLines(ReadFile(szPath))) : std::vector<std::string>();
}

// ---- The state of a tree --------------------------------------------------------

std::string StateDiff(const std::map<std::string, EntryState>& mapWant,
                      const std::map<std::string, EntryState>& mapHave, const Compared& compared) {
  std::string szDiff;
  int iShown = 0;
  auto note = [&](const std::string& szLine) {
    // Counts every difference but keeps the text of the first 20: 23 differences give 20 lines and
    // "... 3 more".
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
  // Paths in both maps were compared above, so this pass reports only the additions.
  for (const auto& have : mapHave) {
    if (!mapWant.count(have.first)) note("unexpected: " + have.first);
  }
  if (iShown > 20) szDiff += "... " + std::to_string(iShown - 20) + " more\n";
  return szDiff;
}

std::string UndoDiff(const std::map<std::string, EntryState>& mapOriginal, std::map<std::string, EntryState> mapNow,
                     const std::string& szDocument) {
  // mapNow is a copy, so the caller's map keeps its entry.
  mapNow.erase(ERROR_LOG);
  Compared compared;
  compared.bDirectoryTimes = false;
  compared.bFileAccessTimes = false;
  compared.szByLines = szDocument;
  return StateDiff(mapOriginal, mapNow, compared);
}

// ---- Collections on the disk -----------------------------------------------------

void Write(const std::string& szRoot, const SampleCollection& sample) {
  if (!WriteSampleCollection(szRoot, sample)) throw std::runtime_error("cannot write a collection at " + szRoot);
}

std::string DocumentOf(const SampleCollection& sample) {
  for (const SampleFile& file : sample.vFiles) {
    // The first exact match wins; case counts.
    if (file.szName == "qx_sids.txt") return Join(file.szDir, file.szName);
  }
  return "";
}

// ---- Maps -------------------------------------------------------------------------

std::vector<MapLine> MapLines(const std::string& szMap) {
  std::vector<MapLine> vLines;
  for (const std::string& szLine : FileLines(szMap)) {
    if (szLine.empty() || szLine[0] == '#') continue;
    std::size_t uTab = szLine.find('\t');
    std::size_t uTab2 = szLine.find('\t', uTab + 1);
    // With "a<TAB>b", uTab2 is npos and substr clips the huge count to the end, giving "b" and a
    // move. With "a<TAB>b<TAB>c", the count is 3 - 1 - 1 = 1, and the second tab marks the
    // document's line.
    vLines.push_back({szLine.substr(0, uTab), szLine.substr(uTab + 1, uTab2 - uTab - 1), uTab2 != std::string::npos});
  }
  return vLines;
}

std::vector<MapLine> Moves(const std::vector<MapLine>& vLines) {
  std::vector<MapLine> vMoves;
  for (const MapLine& line : vLines) {
    if (!line.bDocument) vMoves.push_back(line);
  }
  return vMoves;
}

// szDocument is put in front of the full stop as given, so it must be non-null and complete the
// sentence.
std::string UndoneLine(std::size_t uReversed, std::size_t uMoves, const char* szDocument) {
  return "\nUndone: " + std::to_string(uReversed) + " of " + std::to_string(uMoves) +
         " moves reversed; the release document " + szDocument + ".\n";
}
