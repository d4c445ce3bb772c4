// Tests of a run, in this process, on a file system that fails one of the
// operations that a run does: the run goes on, what the failure touched
// stays as it was, and no tune is lost or doubled.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "renaming/collection_walk.h"
#include "run/dir_rename.h"
#include "run/release_doc.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "support/collections.h"
#include "support/faulty_file_system.h"
#include "support/in_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

const std::string TUNE = PsidBytes("Zorbel Dance");
const std::string DOCUMENT = "1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n";
const char* const LOG_NAME = "yrma_2.err";

struct RunSeen {
  std::vector<std::string> vConsole;
  int iFailedCalls;
};

// The three passes as a run without options does them, the log open
// throughout, on the disk with these faults.
RunSeen RunWith(const std::vector<FsFault>& vFaults) {
  ScopedFaults faults(vFaults);
  iError_Count = 0;
  CoutCapture capture;
  OpenTextOutput(foutErrorFile, LOG_NAME);
  RenameDirectories(RUN_SLASH);
  char szPath[BUFF_LEN] = ".";
  TraversePath(szPath);
  UpdateReleaseDocument(szPath, RUN_SLASH);
  foutErrorFile.close();
  foutErrorFile.clear();
  return {Lines(capture.Text()), faults.failed_calls()};
}

TEST(FailingOperation, RunGoesOnAndLeavesWhatFailedAsItWas) {
  const std::error_code DENIED = ErrnoError(EACCES);
  const FsFault TUNE_NOT_MOVED(FS_RENAME_NO_REPLACE, DENIED, "ZORBEL.DAT");
  const std::string MOVED_TO = "./GAMES/A-F/Zorbel_Dance.sid";
  const std::string DOCUMENT_SHOWN = "./DOCUMENTS/qx_sids.txt";
  const std::string NOT_MOVED = "Duplicate File? : ./GAMES/A-F/ZORBEL.dat\n";
  struct Case {
    const char* szWhat;
    std::vector<FsFault> vFaults;
    std::string tunePath;               // where the tune lies afterwards, below "."
    bool bRewritten;                    // whether the document has its new text
    const char* szLog;                  // what the log holds, '/' between names; null when there is none
    int iErrors;                        // the count of problems
    std::vector<std::string> vConsole;  // '/' between names
  };
  const std::vector<Case> cases = {
      {"nothing fails", {}, "GAMES/A-F/Zorbel_Dance.sid", true, "", 0, {MOVED_TO, DOCUMENT_SHOWN}},
      {"a directory's rename",
       {FsFault(FS_RENAME_NO_REPLACE, DENIED, "games")},
       "games/A-F/Zorbel_Dance.sid",
       true,
       "",
       0,
       {"Could not rename ./games to GAMES_: Permission denied", "./games/A-F/Zorbel_Dance.sid", DOCUMENT_SHOWN}},
      // The first listing of GAMES is the one that looks for GAMES/a-f.
      {"a listing of the rename pass",
       {FsFault(FS_LIST, DENIED, "GAMES", 1)},
       "GAMES/a-f/Zorbel_Dance.sid",
       true,
       "",
       0,
       {"./GAMES/a-f/Zorbel_Dance.sid", DOCUMENT_SHOWN}},
      {"a tune's opening",
       {FsFault(FS_OPEN_READ, DENIED, "ZORBEL.DAT")},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "",
       0,
       {DOCUMENT_SHOWN}},
      {"a header's read",
       {FsFault(FS_READ, ErrnoError(EIO), "ZORBEL.DAT")},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "",
       0,
       {DOCUMENT_SHOWN}},
      {"a tune's move", {TUNE_NOT_MOVED}, "GAMES/A-F/ZORBEL.DAT", true, NOT_MOVED.c_str(), 1, {DOCUMENT_SHOWN}},
      {"the log's creation",
       {FsFault(FS_OPEN_TEXT_OUTPUT, DENIED, LOG_NAME), TUNE_NOT_MOVED},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       nullptr,
       1,
       {DOCUMENT_SHOWN}},
      {"a write to the log",
       {FsFault(FS_WRITE_TEXT, ErrnoError(ENOSPC), LOG_NAME), TUNE_NOT_MOVED},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "",
       1,
       {DOCUMENT_SHOWN}},
      {"the document's replacement",
       {FsFault(FS_REPLACE_WITH_TEXT, DENIED, "qx_sids.txt")},
       "GAMES/A-F/Zorbel_Dance.sid",
       false,
       "Release document not rewritten : ./DOCUMENTS/qx_sids.txt\n",
       1,
       {MOVED_TO, "",
        "The release document ./DOCUMENTS/qx_sids.txt could not be rewritten; it was left as it was (Permission "
        "denied)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    TempTree tree;
    Put("games/a-f/ZORBEL.DAT", TUNE);
    Put("documnts/qx_sids.txt", DOCUMENT);

    RunSeen seen = RunWith(c.vFaults);

    EXPECT_EQ(static_cast<int>(c.vFaults.size()), seen.iFailedCalls);  // each fault met once
    std::map<std::string, std::string> expected = {
        {c.tunePath, TUNE},
        {"DOCUMENTS/qx_sids.txt", c.bRewritten ? RewrittenDocument(DOCUMENT) : DOCUMENT},
    };
    if (c.szLog) expected[LOG_NAME] = TextBytes(P(c.szLog));
    EXPECT_EQ(expected, Snapshot("."));
    EXPECT_EQ(c.iErrors, iError_Count);
    std::vector<std::string> vConsole;
    for (const std::string& strLine : c.vConsole) vConsole.push_back(P(strLine));
    EXPECT_EQ(vConsole, seen.vConsole);
  }
  iError_Count = 0;
}

}  // namespace
