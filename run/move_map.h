// The map of a run: every move made (or, in a preview, planned), one line
// each, the old path, a tab and the new path, relative to the main
// directory; and the release document's fifth line as it was. A name holding
// a tab, a line end or a backslash is escaped as in C.
//
// An undo trusts the map, so the map holds every move: each line is on the
// disk before its move is made, written whole at once, and a move whose line
// could not be written is not made. A move that then fails is withdrawn by
// the line after it. A map is never emptied: every run adds a section of its
// own, so that an interrupted run and the run that finishes it share one map.
// It lies outside the collection, where no run can touch it.
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "run/release_doc.h"
#include "services/run_state.h"

enum MapOutcome {
  MAP_OK,
  MAP_REFUSED,  // the file named can be no map of this run: nothing may be done with it
  MAP_FAILED,   // the map cannot be written
};

class MapWriter : public MoveWatcher, public DocumentLineWatcher {
 public:
  // Once a line cannot be written, the run stops before its next move.
  explicit MapWriter(RunStop& stop) : stop_(stop) {}
  ~MapWriter() override;
  MapWriter(const MapWriter&) = delete;
  MapWriter& operator=(const MapWriter&) = delete;

  // Looks at the file before the run asks anything: it must lie outside the
  // main directory's tree and be a regular file of its own, and when it
  // exists, hold nothing or a map of the same kind of run. Nothing is
  // written yet. strWhy says what is wrong.
  MapOutcome Prepare(const std::string& strFile, bool bPreview, std::string& strWhy);
  // Makes the map when it is missing and begins this run's section; false,
  // with strWhy, when it cannot be written.
  bool Start(std::string& strWhy);

  bool AboutToMove(const char* szOld, const char* szNew) override;
  void MoveFailed(const char* szOld, const char* szNew) override;
  bool AboutToReplace(const char* szDocument, const char* szOldLine) override;
  void NotReplaced(const char* szDocument) override;

  // Why a line could not be written; no error while every line was.
  const std::error_code& Failure() const { return failure_; }
  // Puts the map on the disk and closes it; false, with strWhy, when that failed.
  bool Finish(std::string& strWhy);

 private:
  // False once a line could not be written: no move may follow.
  bool WriteLine(const std::string& strLine);

  RunStop& stop_;
  UserFile file_;
  bool bPreview_ = false;
  bool bExists_ = false;
  bool bEndsCut_ = false;  // what the file holds ends in a line without its line end
  std::error_code failure_;
};

struct MapEntry {
  bool bDocument = false;
  std::string strOld;  // a path from the main directory, this system's separators
  std::string strNew;
  std::string strLine;  // of the document: its fifth line before the conversion
};

struct MoveMap {
  bool bPreview = false;           // written by a run that changed nothing
  std::vector<MapEntry> vEntries;  // the moves made, every section's, in the order made
};

enum MapReading {
  MAP_READ,
  MAP_UNREADABLE,  // the file cannot be read
  MAP_BAD,         // it is no map, or a line of it is none: nothing may be undone from it
};

// Reads the whole map and checks every line: every path must lie strictly
// inside the main directory and be none of the files the run itself writes
// there (its log, the document's temporary file), and a line of three
// fields must name the release document. Leaves out a move withdrawn by the
// line after it, a line cut off by an interruption, and a last line without
// its line end. strWhy says what is wrong, with the line.
MapReading ReadMoveMap(const char* szFile, MoveMap& map, std::string& strWhy);
// The map of a conversion, read for its moves to be followed or reversed:
// false, with the reason on the standard error and iExit the status to end
// with, for a map that cannot be read, is no map, or is a dry run's (whose
// sentence szNothingDone ends, as "nothing is undone").
bool ReadMapOfMoves(const char* szFile, const char* szNothingDone, MoveMap& map, int& iExit);
