#include "run/undo.h"

#include <iostream>
#include <string>

#include "platform/platform.h"
#include "run/move_map.h"
#include "run/options.h"
#include "run/release_doc.h"
#include "services/file_copy.h"

namespace {

struct UndoCount {
  int iMoves = 0;
  int iReversed = 0;
  int iNeverMade = 0;  // recorded, but the run was stopped or failed before it made them
  bool bDocumentInMap = false;
  bool bDocumentRestored = false;
};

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
  void HoldFor(const std::string& szPath) {
    std::size_t uSep = szPath.size();
    while (uSep > 0 && !IsPlatformSeparator(szPath[uSep - 1])) --uSep;
    std::string szDir = uSep > 1 ? szPath.substr(0, uSep - 1) : ".";
    if (bHeld_ && szDir == szDir_) return;
    CloseListing(pListing_);
    pListing_ = OpenListing(szDir.c_str());  // null: the layer reads the directory itself
    szDir_ = szDir;
    bHeld_ = true;
  }

 private:
  DirListing* pListing_ = nullptr;
  std::string szDir_;
  bool bHeld_ = false;
};

bool MoveBack(const MapEntry& entry, std::string& szWhy) {
  const char* szNew = entry.szNew.c_str();
  const char* szOld = entry.szOld.c_str();
  switch (GetEntryKind(szNew)) {
    case ENTRY_DIRECTORY: return RenameDirectory(szNew, szOld, szWhy);
    case ENTRY_FILE: return MoveFileNoReplace(szNew, szOld, szWhy);
    case ENTRY_MISSING: szWhy = "it is no longer there"; return false;
    default: szWhy = "it is no longer a file or directory"; return false;
  }
}

// The fifth line the conversion replaced comes back, unless someone changed it since.
bool RestoreFifthLine(const MapEntry& entry, std::string& szWhy) {
  const char* szDocument = entry.szOld.c_str();
  std::string szBytes;
  if (!ReadWholeFile(szDocument, szBytes)) {
    szWhy = "it cannot be read";
    return false;
  }
  std::string szNow;
  std::string szText = WithFifthLine(szBytes, entry.szLine, szNow);
  if (szNow == entry.szLine) return true;
  if (szNow != RELEASE_2_0_LINE) {
    szWhy = "its fifth line is no longer the one the conversion wrote";
    return false;
  }
  return ReplaceDocumentText(szDocument, szText, szWhy);
}

bool IsThere(const std::string& szPath) { return GetEntryKind(szPath.c_str()) != ENTRY_MISSING; }

void UndoEntry(const MapEntry& entry, UndoCount& count, DirectoryAtHand& directory) {
  directory.HoldFor(entry.szNew);
  std::string szWhy;
  if (entry.bDocument) {
    count.bDocumentInMap = true;
    count.bDocumentRestored = RestoreFifthLine(entry, szWhy);
    if (!count.bDocumentRestored)
      std::cout << "The release document " << entry.szOld << " was left as it is: " << szWhy << '\n';
    return;
  }
  // What lies where tells what happened: only a move that was made is
  // reversed, and nothing the run did not move is ever moved.
  bool bNew = IsThere(entry.szNew);
  bool bOld = IsThere(entry.szOld);
  if (bOld && !bNew) {
    ++count.iNeverMade;
    return;
  }
  ++count.iMoves;
  if (bOld) szWhy = "its old path is taken";
  if (bOld || !MoveBack(entry, szWhy)) {
    std::cout << "Could not move " << entry.szNew << " back to " << entry.szOld << ": " << szWhy << '\n';
    return;
  }
  ++count.iReversed;
  std::cout << entry.szOld << '\n';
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
  std::string szWhy;
  MapReading eRead = ReadMoveMap(szMapFile, map, szWhy);
  if (eRead != MAP_READ) {
    std::cerr << "yrma_2: " << szWhy << '\n';
    return eRead == MAP_BAD ? EXIT_BAD_USAGE : EXIT_SOMETHING_FAILED;
  }
  if (map.bPreview) {
    std::cerr << "yrma_2: " << szMapFile << " is the map of a dry run: nothing was moved, so nothing is undone\n";
    return EXIT_BAD_USAGE;
  }
  CatchInterruptions();
  UndoCount count;
  {
    DirectoryAtHand directory;
    for (auto it = map.vEntries.rbegin(); it != map.vEntries.rend() && !Interrupted(); ++it) {
      UndoEntry(*it, count, directory);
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
