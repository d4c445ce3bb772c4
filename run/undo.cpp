#include "run/undo.h"

#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "run/move_map.h"
#include "run/options.h"
#include "run/release_doc.h"
#include "services/text_file.h"

namespace {

struct UndoCount {
  int iMoves = 0;
  int iReversed = 0;
  int iNeverMade = 0;  // recorded, but the run was stopped or failed before it made them
  bool bDocumentInMap = false;
  bool bDocumentRestored = false;
};

// The paths this undo moved entries to, compared as the collection compares
// names: ASCII letter case insignificant.
class MovedTo {
 public:
  void Add(const std::string& strPath) { setPaths_.insert(AsciiUpperCased(strPath)); }
  bool Holds(const std::string& strPath) const { return setPaths_.count(AsciiUpperCased(strPath)) > 0; }

 private:
  std::unordered_set<std::string> setPaths_;
};

// The first name through which the document's rewrite would write (a
// directory on its way, or the document) that this undo moved an entry to:
// what lies there now is not what the conversion left. Empty when there is
// none. The temporary file is no concern: no map may name it.
std::string MovedOnTheWay(const std::string& strDocument, const MovedTo& moved) {
  std::vector<std::string> vWay;
  for (std::size_t u = 2; u < strDocument.size(); ++u) {
    if (IsPlatformSeparator(strDocument[u])) vWay.push_back(strDocument.substr(0, u));
  }
  vWay.push_back(strDocument);
  for (const std::string& strName : vWay) {
    if (moved.Holds(strName)) return strName;
  }
  return "";
}

const char* DocumentOutcome(const UndoCount& count) {
  if (!count.bDocumentInMap) return "was not changed by that run";
  return count.bDocumentRestored ? "has its fifth line back" : "could not be restored";
}

// The directory whose entries are being moved back, held open as a listing:
// the layer then finds names in what it read once, as in the walk, instead
// of reading the directory again for every name. A map lists the moves of one
// directory together, so each directory is read about once.
class DirectoryAtHand {
 public:
  DirectoryAtHand() = default;
  ~DirectoryAtHand() { CloseListing(pListing_); }
  DirectoryAtHand(const DirectoryAtHand&) = delete;
  DirectoryAtHand& operator=(const DirectoryAtHand&) = delete;

  // The directory that holds the entry of this path.
  void HoldFor(const std::string& strPath) {
    std::size_t uSep = strPath.size();
    while (uSep > 0 && !IsPlatformSeparator(strPath[uSep - 1])) --uSep;
    std::string strDir = uSep > 1 ? strPath.substr(0, uSep - 1) : ".";
    if (bHeld_ && strDir == strDir_) return;
    CloseListing(pListing_);
    pListing_ = OpenListing(strDir.c_str());  // null: the layer reads the directory itself
    strDir_ = strDir;
    bHeld_ = true;
  }

 private:
  DirListing* pListing_ = nullptr;
  std::string strDir_;
  bool bHeld_ = false;
};

// Whether the layer did it; strWhy says why not.
bool Done(const std::error_code& error, std::string& strWhy) {
  if (error) strWhy = error.message();
  return !error;
}

// Moves the entry back from its new path, where eKind (or errorNew) is what lies there.
bool MoveBack(const MapEntry& entry, EntryKind eKind, const std::error_code& errorNew, std::string& strWhy) {
  const char* szNew = entry.strNew.c_str();
  const char* szOld = entry.strOld.c_str();
  if (errorNew) return Done(errorNew, strWhy);
  switch (eKind) {
    case ENTRY_DIRECTORY: return Done(RenameDirectory(szNew, szOld), strWhy);
    case ENTRY_FILE: return Done(MoveFileNoReplace(szNew, szOld), strWhy);
    case ENTRY_MISSING: strWhy = "it is no longer there"; return false;
    default: strWhy = "it is no longer a file or directory"; return false;
  }
}

// The fifth line the conversion replaced comes back, unless someone changed it since.
bool RestoreFifthLine(const MapEntry& entry, std::string& strWhy) {
  const char* szDocument = entry.strOld.c_str();
  std::string strBytes;
  if (ReadWholeFile(szDocument, strBytes)) {
    strWhy = "it cannot be read";
    return false;
  }
  std::string strNow;
  std::string strText = WithFifthLine(strBytes, entry.strLine, strNow);
  if (strNow == entry.strLine) return true;
  if (strNow != RELEASE_2_0_LINE) {
    strWhy = "its fifth line is no longer the one the conversion wrote";
    return false;
  }
  std::error_code error = ReplaceDocumentText(szDocument, strText);
  if (error) strWhy = WhyNotReplaced(error);
  return !error;
}

// Whether an entry lies there, and its kind; an error when that cannot be told.
std::error_code IsThere(const std::string& strPath, bool& bThere, EntryKind& eKind) {
  std::error_code error = GetEntryKind(strPath.c_str(), eKind);
  bThere = !error && eKind != ENTRY_MISSING;
  return error;
}

void UndoEntry(const MapEntry& entry, UndoCount& count, DirectoryAtHand& directory, MovedTo& moved) {
  directory.HoldFor(entry.strNew);
  std::string strWhy;
  if (entry.bDocument) {
    count.bDocumentInMap = true;
    std::string strMoved = MovedOnTheWay(entry.strOld, moved);
    if (!strMoved.empty()) strWhy = "this undo moved an entry to " + strMoved + ", through which it would be written";
    count.bDocumentRestored = strMoved.empty() && RestoreFifthLine(entry, strWhy);
    if (!count.bDocumentRestored)
      std::cout << "The release document " << entry.strOld << " was left as it is: " << strWhy << '\n';
    return;
  }
  // What lies where tells what happened: only a move that was made is
  // reversed, and nothing the run did not move is ever moved.
  bool bNew, bOld;
  EntryKind eNew, eOld;
  std::error_code errorNew = IsThere(entry.strNew, bNew, eNew);
  IsThere(entry.strOld, bOld, eOld);  // what cannot be told is tried: the move back never replaces
  // A new path that cannot be looked at is no sign of a move never made: it counts as not reversed.
  if (bOld && !bNew && !errorNew) {
    ++count.iNeverMade;
    return;
  }
  ++count.iMoves;
  if (bOld) strWhy = "its old path is taken";
  if (bOld || !MoveBack(entry, eNew, errorNew, strWhy)) {
    std::cout << "Could not move " << entry.strNew << " back to " << entry.strOld << ": " << strWhy << '\n';
    return;
  }
  ++count.iReversed;
  moved.Add(entry.strOld);
  std::cout << entry.strOld << '\n';
}

void PrintUndone(const UndoCount& count) {
  if (count.iNeverMade > 0) {
    bool bOne = count.iNeverMade == 1;
    std::cout << '\n'
              << count.iNeverMade << (bOne ? " move recorded in the map was" : " moves recorded in the map were")
              << " never made: nothing to undo for " << (bOne ? "it." : "them.");
  }
  std::cout << "\nUndone: " << count.iReversed << " of " << count.iMoves << " moves reversed; the release document "
            << DocumentOutcome(count) << ".\n";
}

}  // namespace

int UndoFromMap(const char* szMapFile) {
  MoveMap map;
  int iExit;
  if (!ReadMapOfMoves(szMapFile, "nothing is undone", map, iExit)) return iExit;
  CatchInterruptions();
  UndoCount count;
  {
    DirectoryAtHand directory;
    MovedTo moved;
    for (auto it = map.vEntries.rbegin(); it != map.vEntries.rend() && !Interrupted(); ++it) {
      UndoEntry(*it, count, directory, moved);
    }
  }
  PrintUndone(count);
  if (Interrupted()) {
    std::cout << "\nThe undo was interrupted after the move under way; starting it again with the same map finishes "
                 "it.\n";
    EndAsInterrupted();
  }
  bool bAll = count.iReversed == count.iMoves && (!count.bDocumentInMap || count.bDocumentRestored);
  return bAll ? EXIT_DONE : EXIT_SOMETHING_FAILED;
}
