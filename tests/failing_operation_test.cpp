// Tests of a run, in this process, on a file system that fails one of the
// operations that a run does: the run goes on, what the failure touched
// stays as it was, no tune is lost or doubled, every failure that leaves the
// collection short of a clean run is counted and can be found with its cause
// (in the log or on the standard error), and a run without the fault then
// finishes the conversion.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "renaming/collection_walk.h"
#include "renaming/sid_rename.h"
#include "run/dialogue.h"
#include "run/dir_rename.h"
#include "run/release_doc.h"
#include "services/path_utils.h"
#include "services/run_state.h"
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
  std::vector<std::string> vConsole;  // up to the summary
  std::string summary;                // its last line
  std::vector<std::string> vErr;
  int iFailedCalls;
};

// The passes as a run without options does them, the log open throughout,
// then the log put away and the summary, on the disk with these faults.
RunSeen RunWith(const std::vector<FsFault>& vFaults) {
  ScopedFaults faults(vFaults);
  RunState run;
  CoutCapture out;
  CoutCapture err(std::cerr);
  run.log.Open();
  RenameDirectories(run);
  char szPath[BUFF_LEN] = ".";
  TraversePath(szPath, run);
  UpdateReleaseDocument(run.log);
  run.log.Close();
  run.log.KeepOrRemove();
  std::vector<std::string> vConsole = Lines(out.Text());
  PrintSummary(0, run.log);
  std::vector<std::string> vAll = Lines(out.Text());
  return {vConsole, vAll.empty() ? "" : vAll.back(), Lines(err.Text()), faults.failed_calls()};
}

void PutCollection() {
  Put("games/a-f/ZORBEL.DAT", TUNE);
  Put("documnts/qx_sids.txt", DOCUMENT);
}

const std::map<std::string, std::string> CLEAN_TREE = {
    {"GAMES/A-F/Zorbel_Dance.sid", TUNE},
    {"DOCUMENTS/qx_sids.txt", RewrittenDocument(DOCUMENT)},
};

// The text with each '/' of a path turned into this system's separator, then
// each "{why}" replaced by the cause; "{denied}" is the cause of the second fault.
std::string Filled(const std::string& line, const std::string& why) {
  std::string text = P(line);
  const std::string denied = ErrnoError(EACCES).message();
  for (const auto& mark :
       {std::make_pair(std::string("{why}"), why), std::make_pair(std::string("{denied}"), denied)}) {
    for (std::size_t uAt; (uAt = text.find(mark.first)) != std::string::npos;) {
      text.replace(uAt, mark.first.size(), mark.second);
    }
  }
  return text;
}

std::vector<std::string> Filled(const std::vector<std::string>& vLines, const std::string& why) {
  std::vector<std::string> vFilled;
  for (const std::string& line : vLines) vFilled.push_back(Filled(line, why));
  return vFilled;
}

// Texts of the outcomes, '/' between names.
const std::string MOVED = "./GAMES/A-F/Zorbel_Dance.sid";
const std::string DOCUMENT_SHOWN = "./DOCUMENTS/qx_sids.txt";
const std::string NOT_MOVED = "Could not move ./GAMES/A-F/ZORBEL.dat to ./GAMES/A-F/Zorbel_Dance.sid: {denied}";
const std::string DUPLICATE = "Duplicate File? : ./GAMES/A-F/ZORBEL.dat";
const std::string WHOLE_LOG = "1 errors detected.  Check the yrma_2.err file for details.";
const std::string NO_LOG = "1 errors detected.  They are listed above; yrma_2.err could not be written.";
const std::string LOG_REFUSED =
    "yrma_2: the error log yrma_2.err cannot be written ({why}); the problems of this run are listed here instead";
const std::string LOG_MAY_LACK =
    "yrma_2: the error log yrma_2.err could not be put on the disk whole ({why}); some of its lines may be missing";
const std::string LOG_SHORT =
    "1 errors detected.  Check the yrma_2.err file for details; it could not be put on the disk whole, so some may "
    "be missing.";

// One fault of one operation, tried with each error, and the faults that
// the case needs besides (a problem to record, a move that copies).
struct Case {
  const char* szWhat;
  FsOperation eOperation;
  const char* szName;
  int iCall;
  std::vector<int> viErrors;
  std::vector<FsFault> vAlso;
  std::string tunePath;  // where the tune lies afterwards, below "."
  bool bRewritten;       // whether the document has its new text
  const char* szLog;     // the log's lines, "{why}" for the cause; null when there is none
  std::vector<std::string> vConsole;
  std::vector<std::string> vErr;
  std::string summary;
};

// Each text of a second line written to the log begins with this write: a
// line and its end are one write here, two on Windows.
const int WRITES_PER_LINE = NL().size() == 1 ? 1 : 2;

const FsFault TUNE_REFUSED(FS_RENAME_NO_REPLACE, ErrnoError(EACCES), "ZORBEL.DAT");

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a directory's rename",
       FS_RENAME_NO_REPLACE,
       "games",
       1,
       {EIO, ENOSPC, EACCES, EPERM, EXDEV},
       {},
       "games/A-F/Zorbel_Dance.sid",
       true,
       "Directory not renamed : ./games ({why})\n",
       {"Could not rename ./games to GAMES_: {why}", "./games/A-F/Zorbel_Dance.sid", DOCUMENT_SHOWN},
       {},
       WHOLE_LOG},
      // The directory stays under its temporary name; the rows below it no longer find it.
      {"the second step of a rename that changes only the letter case",
       FS_RENAME_NO_REPLACE,
       "GAMES_",
       1,
       {EIO, EACCES},
       {},
       "GAMES_/a-f/Zorbel_Dance.sid",
       true,
       "Directory not renamed : ./GAMES_ ({why})\n",
       {"Could not rename ./GAMES_ to GAMES: {why}", "./GAMES_/a-f/Zorbel_Dance.sid", DOCUMENT_SHOWN},
       {},
       WHOLE_LOG},
      // The pass lists GAMES once, to look for GAMES/a-f and for its new name.
      {"a listing that looks for a directory to rename",
       FS_LIST,
       "GAMES",
       1,
       {EIO, EACCES},
       {},
       "GAMES/a-f/Zorbel_Dance.sid",
       true,
       "Directory not renamed : ./GAMES/a-f ({why})\n",
       {"Could not rename ./GAMES/a-f to GAMES/A-F_: {why}", "./GAMES/a-f/Zorbel_Dance.sid", DOCUMENT_SHOWN},
       {},
       WHOLE_LOG},
      {"a listing of the walk",
       FS_LIST,
       "A-F",
       1,
       {EIO, EACCES},
       {},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "Directory not read : ./GAMES/A-F\n",
       {DOCUMENT_SHOWN},
       {"Could not read ./GAMES/A-F: {why}"},
       WHOLE_LOG},
      {"a tune's opening",
       FS_OPEN_READ,
       "ZORBEL.DAT",
       1,
       {EACCES, EIO},
       {},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "File not read : ./GAMES/A-F/ZORBEL.dat ({why})\n",
       {DOCUMENT_SHOWN},
       {},
       WHOLE_LOG},
      // The listing gives no kind, as some file systems do, and the kind cannot be read:
      // the tune is there, and may be left at its old release. It is named as listed.
      {"the look-up of a tune's kind",
       FS_KIND_OF,
       "ZORBEL.DAT",
       1,
       {EIO, EACCES},
       {},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "File not read : ./GAMES/A-F/ZORBEL.DAT ({why})\n",
       {DOCUMENT_SHOWN},
       {},
       WHOLE_LOG},
      {"a header's read",
       FS_READ,
       "ZORBEL.DAT",
       1,
       {EIO, EACCES},
       {},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "File not read : ./GAMES/A-F/ZORBEL.dat ({why})\n",
       {DOCUMENT_SHOWN},
       {},
       WHOLE_LOG},
      {"a tune's move",
       FS_RENAME_NO_REPLACE,
       "ZORBEL.DAT",
       1,
       {EACCES, EPERM, EIO, ENOSPC, EROFS},
       {},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "Duplicate File? : ./GAMES/A-F/ZORBEL.dat\n",
       {DOCUMENT_SHOWN},
       {"Could not move ./GAMES/A-F/ZORBEL.dat to ./GAMES/A-F/Zorbel_Dance.sid: {why}"},
       WHOLE_LOG},
      // Another file system: the tune is copied there, which is no failure.
      {"a tune's move across file systems",
       FS_RENAME_NO_REPLACE,
       "ZORBEL.DAT",
       1,
       {EXDEV},
       {},
       "GAMES/A-F/Zorbel_Dance.sid",
       true,
       nullptr,
       {MOVED, DOCUMENT_SHOWN},
       {},
       "Conversion was successful!  Enjoy YRMA 2.0!"},
      // The first write of the run is the copy's, into a hidden file that goes again.
      {"a copy across file systems onto a full disk",
       FS_WRITE,
       "",
       1,
       {ENOSPC},
       {FsFault(FS_RENAME_NO_REPLACE, ErrnoError(EXDEV), "ZORBEL.DAT")},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "Duplicate File? : ./GAMES/A-F/ZORBEL.dat\n",
       {DOCUMENT_SHOWN},
       {"Could not move ./GAMES/A-F/ZORBEL.dat to ./GAMES/A-F/Zorbel_Dance.sid: {why}"},
       WHOLE_LOG},
      // The copy is whole but cannot be put on the disk: the tune keeps its old name.
      {"a copy across file systems whose flush fails",
       FS_SYNC,
       "",
       1,
       {EIO, ENOSPC},
       {FsFault(FS_RENAME_NO_REPLACE, ErrnoError(EXDEV), "ZORBEL.DAT")},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "Duplicate File? : ./GAMES/A-F/ZORBEL.dat\n",
       {DOCUMENT_SHOWN},
       {"Could not move ./GAMES/A-F/ZORBEL.dat to ./GAMES/A-F/Zorbel_Dance.sid: {why}"},
       WHOLE_LOG},
      {"the log's creation",
       FS_OPEN_TEXT_OUTPUT,
       LOG_NAME,
       1,
       {EACCES, EROFS, ENOSPC, EISDIR},
       {TUNE_REFUSED},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       nullptr,
       {DOCUMENT_SHOWN},
       {LOG_REFUSED, NOT_MOVED, DUPLICATE},
       NO_LOG},
      {"a write to the log",
       FS_WRITE_TEXT,
       LOG_NAME,
       1,
       {ENOSPC, EIO},
       {TUNE_REFUSED},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "",
       {DOCUMENT_SHOWN},
       {NOT_MOVED, LOG_REFUSED, DUPLICATE},
       NO_LOG},
      // The walk opens the log too, as it opens every file: the log's own close is the second.
      {"the log's close",
       FS_CLOSE,
       LOG_NAME,
       2,
       {EIO, ENOSPC},
       {TUNE_REFUSED},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "Duplicate File? : ./GAMES/A-F/ZORBEL.dat\n",
       {DOCUMENT_SHOWN},
       {NOT_MOVED, LOG_MAY_LACK},
       LOG_SHORT},
      {"the log's putting on the disk",
       FS_SYNC_ENTRY,
       LOG_NAME,
       1,
       {EIO},
       {TUNE_REFUSED},
       "GAMES/A-F/ZORBEL.DAT",
       true,
       "Duplicate File? : ./GAMES/A-F/ZORBEL.dat\n",
       {DOCUMENT_SHOWN},
       {NOT_MOVED, LOG_MAY_LACK},
       LOG_SHORT},
      {"the document's replacement",
       FS_REPLACE_WITH_TEXT,
       "qx_sids.txt",
       1,
       {EACCES, ENOSPC, EIO},
       {},
       "GAMES/A-F/Zorbel_Dance.sid",
       false,
       "Release document not rewritten : ./DOCUMENTS/qx_sids.txt\n",
       {MOVED, "",
        "The release document ./DOCUMENTS/qx_sids.txt could not be rewritten; it was left as it was ({why})."},
       {},
       WHOLE_LOG},
      // The walk reads the document's start first, as it reads every file's.
      {"the document's read",
       FS_READ,
       "qx_sids.txt",
       2,
       {EIO, EACCES},
       {},
       "GAMES/A-F/Zorbel_Dance.sid",
       false,
       "Release document not rewritten : ./DOCUMENTS/qx_sids.txt\n",
       {MOVED, "",
        "The release document ./DOCUMENTS/qx_sids.txt could not be rewritten; it could not be read ({why})."},
       {},
       WHOLE_LOG},
      // The first listing of DOCUMENTS is the walk's, the second looks for the document.
      {"a listing that looks for the document",
       FS_LIST,
       "DOCUMENTS",
       2,
       {EIO, EACCES},
       {},
       "GAMES/A-F/Zorbel_Dance.sid",
       false,
       "Release document not rewritten : ./DOCUMENTS/QX_SIDS.TXT\n",
       {MOVED, "",
        "The release document ./DOCUMENTS/QX_SIDS.TXT could not be rewritten; it could not be looked for ({why})."},
       {},
       WHOLE_LOG},
  };
  return cases;
}

TEST(FailingOperation, EveryFailureIsCountedWithItsCauseAndARunWithoutItFinishes) {
  for (const Case& c : Cases()) {
    for (int iError : c.viErrors) {
      const std::string why = ErrnoError(iError).message();
      SCOPED_TRACE(std::string(c.szWhat) + ": " + why);
      TempTree tree;
      PutCollection();
      std::vector<FsFault> vFaults = {FsFault(c.eOperation, ErrnoError(iError), c.szName, c.iCall)};
      vFaults.insert(vFaults.end(), c.vAlso.begin(), c.vAlso.end());

      RunSeen seen = RunWith(vFaults);

      EXPECT_EQ(static_cast<int>(vFaults.size()), seen.iFailedCalls);  // each fault met once
      std::map<std::string, std::string> expected = {
          {c.tunePath, TUNE},
          {"DOCUMENTS/qx_sids.txt", c.bRewritten ? RewrittenDocument(DOCUMENT) : DOCUMENT},
      };
      if (c.szLog) expected[LOG_NAME] = TextBytes(Filled(c.szLog, why));
      EXPECT_EQ(expected, Snapshot("."));
      EXPECT_EQ(Filled(c.vConsole, why), seen.vConsole);
      EXPECT_EQ(Filled(c.vErr, why), seen.vErr);
      EXPECT_EQ(Filled(c.summary, why), seen.summary);

      RunSeen again = RunWith({});
      EXPECT_EQ(CLEAN_TREE, Snapshot(".")) << "a run without the fault";
      EXPECT_EQ("Conversion was successful!  Enjoy YRMA 2.0!", again.summary);
    }
  }
}

// A log that fails part way holds what it took; the summary says how many.
TEST(FailingOperation, LogThatFailsPartWayHoldsItsFirstLinesAndTheRestGoToTheStandardError) {
  TempTree tree;
  PutCollection();
  const std::error_code FULL = ErrnoError(ENOSPC);
  RunSeen seen = RunWith({TUNE_REFUSED, FsFault(FS_REPLACE_WITH_TEXT, ErrnoError(EACCES), "qx_sids.txt"),
                          FsFault(FS_WRITE, FULL, LOG_NAME, WRITES_PER_LINE + 1)});

  EXPECT_EQ(3, seen.iFailedCalls);
  EXPECT_EQ(TextBytes(P(DUPLICATE + "\n")), ReadFile(LOG_NAME));
  EXPECT_EQ(Filled(std::vector<std::string>{NOT_MOVED,
                                            "yrma_2: the error log yrma_2.err cannot be written ({why}); it holds the "
                                            "first 1 problems of this run, the rest are listed here",
                                            "Release document not rewritten : ./DOCUMENTS/qx_sids.txt"},
                   FULL.message()),
            seen.vErr);
  EXPECT_EQ("2 errors detected.  yrma_2.err holds the first 1 of them; the rest are listed above.", seen.summary);
}

// A tune that stays names the new path refused and why: the one it was to
// take, or, where a directory bears that name, the one inside it.
TEST(FailingOperation, TuneNotMovedNamesTheTargetRefusedAndWhy) {
  const std::string INSIDE = "./A-F/Zorbel_Dance.sid/ZORBEL.dat";
  const std::error_code DENIED = ErrnoError(EACCES), TAKEN = ErrnoError(EEXIST);
  // Named on the disk as the path names it, so that every system hands the move that name.
  const FsFault REFUSED(FS_RENAME_NO_REPLACE, DENIED, "ZORBEL.dat");
  struct {
    const char* szWhat;
    const char* szDirectory;  // made before, below "."; null: none
    const char* szFile;       // likewise
    std::vector<FsFault> vFaults;
    std::string target;
    std::error_code why;
  } const CASES[] = {
      {"the new name is taken by a file", nullptr, "A-F/Zorbel_Dance.sid", {}, "./A-F/Zorbel_Dance.sid", TAKEN},
      {"the move is refused", nullptr, nullptr, {REFUSED}, "./A-F/Zorbel_Dance.sid", DENIED},
      {"a directory of the new name holds the old one",
       "A-F/Zorbel_Dance.sid",
       "A-F/Zorbel_Dance.sid/ZORBEL.dat",
       {},
       INSIDE,
       TAKEN},
      {"the move into a directory of the new name is refused",
       "A-F/Zorbel_Dance.sid",
       nullptr,
       {REFUSED},
       INSIDE,
       DENIED},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.szWhat);
    TempTree tree;
    Put("A-F/ZORBEL.dat", TUNE);
    if (c.szDirectory) MakeDir(c.szDirectory);
    if (c.szFile) WriteFile(c.szFile, "in the way");
    char szPath[BUFF_LEN];
    std::snprintf(szPath, sizeof szPath, "%s", P("./A-F/ZORBEL.dat").c_str());
    int iResult;
    std::string errText, outText;
    {
      ScopedFaults faults(c.vFaults);
      CoutCapture out;
      CoutCapture err(std::cerr);
      RunStop stop;
      iResult = Change_SID_Filename(szPath, stop);
      outText = out.Text();
      errText = err.Text();
    }
    EXPECT_EQ(-1, iResult);
    EXPECT_EQ(TUNE, ReadFile("A-F/ZORBEL.dat"));
    EXPECT_EQ("", outText);
    EXPECT_EQ("Could not move " + P("./A-F/ZORBEL.dat") + " to " + P(c.target) + ": " + c.why.message() + "\n",
              errText);
  }
}

}  // namespace
