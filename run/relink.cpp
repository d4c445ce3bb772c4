#include "run/relink.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/platform.h"
#include "run/move_map.h"
#include "run/options.h"
#include "services/list_relink.h"
#include "services/move_table.h"

namespace {

// The old text of a list rewritten lies beside it under its name and this.
const char* const KEPT_SUFFIX = ".before-2.0";
// Of the paths that a list keeps broken, so many are shown; the rest are counted.
constexpr std::size_t SHOWN_AT_MOST = 20;

// The names of a path of the map, which begins with "." and this system's separator.
PathNames NamesOf(const std::string& strPath) {
  PathNames vNames;
  std::size_t uStart = 2;
  for (std::size_t i = uStart; i <= strPath.size(); ++i) {
    if (i < strPath.size() && !IsPlatformSeparator(strPath[i])) continue;
    vNames.push_back(strPath.substr(uStart, i - uStart));
    uStart = i + 1;
  }
  return vNames;
}

// Every move of every section of the map, oldest first, as an undo reads
// them; false, said, with the exit status, for a map that is refused or
// cannot be read.
bool ReadMoves(const std::string& strMap, MoveTable& table, int& iExit) {
  MoveMap map;
  if (!ReadMapOfMoves(strMap.c_str(), "no list needs to follow it", map, iExit)) return false;
  for (const MapEntry& entry : map.vEntries) {
    if (entry.bDocument) continue;  // rewritten where it lies, never moved
    if (table.Add(NamesOf(entry.strOld), NamesOf(entry.strNew))) continue;
    std::cerr << "yrma_2: " << strMap << " moves " << entry.strOld << " into " << entry.strNew
              << ", inside itself, which no run does\n";
    iExit = EXIT_BAD_USAGE;
    return false;
  }
  return true;
}

// A path of a list as the console shows it: a control character, which a
// list may hold, escaped.
std::string Shown(const std::string& strText) {
  std::string strOut;
  for (char c : strText) {
    unsigned char uc = static_cast<unsigned char>(c);
    if (uc >= 0x20 && uc != 0x7F) {
      strOut += c;
      continue;
    }
    char szEscape[8];
    std::snprintf(szEscape, sizeof szEscape, "\\x%02X", static_cast<unsigned>(uc));
    strOut += szEscape;
  }
  return strOut;
}

bool LeftAsItIs(const std::string& strFile, const std::string& strWhy) {
  std::cerr << "yrma_2: " << strFile << ' ' << strWhy << '\n';
  return false;
}

// Opens and reads the list: it must be a regular file of one name outside
// the collection, which the user may read and write.
bool OpenList(const std::string& strFile, UserFile& file, std::string& strBytes) {
  bool bInside = false;
  std::error_code error = OpenUserDirectory(strFile.c_str(), file);
  if (!error) error = UserDirectoryIsInCurrentTree(file, bInside);
  if (error) return LeftAsItIs(strFile, "cannot be read (" + error.message() + ")");
  if (bInside) {
    return LeftAsItIs(strFile,
                      "lies inside the collection, which holds only what the conversion made: it is left "
                      "as it is");
  }
  error = OpenUserFile(file, false);
  if (IsNothingThere(error)) return LeftAsItIs(strFile, "does not exist");
  if (error == NotARegularFile()) {
    return LeftAsItIs(strFile, "is a link, a special file or a file with other names: it is left as it is");
  }
  if (error) return LeftAsItIs(strFile, "cannot be read and written (" + error.message() + ")");
  if ((error = ReadWholeUserFile(file, strBytes)))
    return LeftAsItIs(strFile, "cannot be read (" + error.message() + ")");
  return true;
}

std::string Counted(std::size_t uCount, const char* szOne, const char* szMore) {
  return std::to_string(uCount) + ' ' + (uCount == 1 ? szOne : szMore);
}

// One line for the list, then in a dry run every change, then what stays broken.
void PrintReport(const std::string& strFile, const RelinkedList& list, bool bPreview) {
  std::cout << strFile << ": " << Counted(list.vChanges.size(), "path", "paths") << " updated, " << list.iNotFound
            << " not found";
  if (list.iNotInMap > 0) std::cout << ", " << list.iNotInMap << " not in the map";
  std::cout << '\n';
  if (bPreview) {
    for (const PathChange& change : list.vChanges) {
      std::cout << "  " << Shown(change.strOld) << " -> " << Shown(change.strNew) << '\n';
    }
  }
  for (std::size_t i = 0; i < list.vLeft.size() && i < SHOWN_AT_MOST; ++i) {
    const PathLeft& left = list.vLeft[i];
    std::cout << (left.eTrouble == PATH_NOT_FOUND ? "  not found: " : "  not in the map: ") << Shown(left.strPath)
              << '\n';
  }
  if (list.vLeft.size() > SHOWN_AT_MOST) std::cout << "  and " << list.vLeft.size() - SHOWN_AT_MOST << " more\n";
}

// The entries of the collection as the lists' paths ask about them: each
// directory is listed once, the first time a path needs it, and a name is
// then found in memory, in any letter case. Relinking changes nothing in the
// collection, so what was listed stays true while it runs; a list of 100,000
// paths costs a listing of each directory it names instead of a look-up of
// every path by the system.
class CollectionEntries {
 public:
  // Whether the path from the main directory ("./A/B", this system's separators) names an entry.
  bool Holds(const std::string& strPath) {
    std::size_t uName = strPath.size();
    while (uName > 0 && !IsPlatformSeparator(strPath[uName - 1])) --uName;
    if (uName < 2) return false;
    const Names& names = NamesIn(strPath.substr(0, uName - 1));
    return names.count(AsciiUpperCased(strPath.substr(uName))) > 0;
  }

 private:
  using Names = std::unordered_set<std::string>;  // upper-cased

  const Names& NamesIn(const std::string& strDir) {
    std::unique_ptr<Names>& pNames = dirs_[strDir];
    if (pNames) return *pNames;
    pNames.reset(new Names);
    // A directory that is not there, or cannot be read, holds nothing to find.
    DirListing* pListing = OpenListing(strDir.c_str());
    if (!pListing) return *pNames;
    while (const char* szName = NextListingName(pListing)) {
      if (!IsDotName(szName)) pNames->insert(AsciiUpperCased(szName));
    }
    CloseListing(pListing);
    return *pNames;
  }

  std::unordered_map<std::string, std::unique_ptr<Names>> dirs_;  // by the directory's path as asked
};

bool KeptCopyTaken(const std::string& strFile) {
  return LeftAsItIs(
      strFile, "is left as it is: its old text would be kept as " + strFile + KEPT_SUFFIX + ", which exists already");
}

// Writes the list's new text, its old one kept beside it; false, said, when it was not.
bool WriteList(const std::string& strFile, UserFile& file, const RelinkedList& list, const std::string& strOld) {
  std::error_code error = UpdateUserFile(file, list.strText, KEPT_SUFFIX, strOld);
  if (!error) return true;
  if (error == KeptCopyExists()) return KeptCopyTaken(strFile);
  return LeftAsItIs(strFile, "could not be rewritten (" + error.message() + "): it is left as it is");
}

// Rewrites one list; false when it was refused or could not be rewritten.
bool RelinkFile(const std::string& strFile, const MoveTable& table, CollectionEntries& entries, bool bPreview) {
  UserFile file;
  std::string strBytes;
  bool bHandled = OpenList(strFile, file, strBytes);
  if (bHandled) {
    auto isEntry = [&entries](const std::string& strPath) { return entries.Holds(strPath); };
    RelinkedList list = RelinkList(strBytes, ListFormatOf(file.strName), table, isEntry);
    bool bChanged = !list.vChanges.empty();
    // A real run learns of a kept copy's taken name from the update itself, which never replaces it.
    if (bChanged && bPreview && UserFileBesideExists(file, KEPT_SUFFIX)) {
      bHandled = KeptCopyTaken(strFile);
    } else if (bChanged && !bPreview) {
      bHandled = WriteList(strFile, file, list, strBytes);
    }
    if (bHandled) PrintReport(strFile, list, bPreview);
  }
  CloseUserFile(file);
  return bHandled;
}

}  // namespace

int RelinkLists(const std::string& strMap, const std::vector<std::string>& vFiles, bool bPreview) {
  MoveTable table;
  int iExit;
  if (!ReadMoves(strMap, table, iExit)) return iExit;
  // Each list is replaced in one step: an interruption waits for the one under way.
  CatchInterruptions();
  CollectionEntries entries;
  bool bAll = true;
  std::size_t uDone = 0;
  for (; uDone < vFiles.size() && !Interrupted(); ++uDone) {
    if (!RelinkFile(vFiles[uDone], table, entries, bPreview)) bAll = false;
  }
  if (uDone < vFiles.size()) {
    std::cout << "\nThe relinking was interrupted; " << Counted(vFiles.size() - uDone, "list was", "lists were")
              << " not looked at. Starting it again with the same lists finishes it.\n";
    EndAsInterrupted();
  }
  if (bPreview) std::cout << "\nNothing was written: this was a dry run.\n";
  return bAll ? EXIT_DONE : EXIT_SOMETHING_FAILED;
}
