// Tests of the release document update: the fifth line becomes the release
// 2.0 line, every other line stays, and no failure loses the document's text.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/release_doc.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "support/in_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"

namespace {

// A path relative to the current directory. The tests make a TempTree first and then use plain
// names and ".", so nothing here may run before the tree exists.
const char* const DOC = "DOCUMENTS/QX_SIDS.TXT";
const std::string DOC_SHOWN = P("./DOCUMENTS/QX_SIDS.TXT");
// Spelled out as 35 spaces and 11 characters, 46 in all. kSixLines and the literals in DocCases()
// repeat it by hand, so a change here must be made there too.
const std::string RELEASE_LINE = std::string(35, ' ') + "release 2.0";

// What one update gives back. A missing document is no failure: it comes back as true with an
// empty console, while a failure is false with the message of Failure().
struct Outcome {
  bool bOk;
  std::string console;
};

// Runs the update while CoutCapture holds std::cout; the text is taken before the capture goes out
// of scope. Problems land in the caller's log, which the tests inspect afterwards.
Outcome Update(ErrorLog& log) {
  CoutCapture capture;
  bool bOk = UpdateReleaseDocument(log);
  return {bOk, capture.Text()};
}

// The path needs a directory and a file name with one slash between them: only the part before the
// first slash is created, as DOCUMENTS for DOCUMENTS/QX_SIDS.TXT.
void PutDocument(const std::string& path, const std::string& text) {
  std::string dir = path.substr(0, path.find('/'));
  if (!Exists(dir)) MakeDir(dir);
  WriteFile(path, text);
}

// The document as it must come back: its bytes as they are on every system,
// its lines cut at line feeds (a final line feed starts no further line), one
// carriage return dropped at the end of each, at least five lines, the fifth
// replaced, each ended by a line feed (written with NL() on disk).
std::string Expected(const std::string& doc) {
  std::vector<std::string> lines;
  std::size_t uStart = 0;
  // An empty document never enters the loop. For "a\nb\n" the start reaches 4, the size, after the
  // second line, so the final line feed adds no empty third line.
  while (uStart < doc.size()) {
    std::size_t uEnd = doc.find('\n', uStart);
    std::string line = doc.substr(uStart, uEnd == std::string::npos ? std::string::npos : uEnd - uStart);
    // One carriage return goes, not all of them: a line of two keeps the first, as the case with
    // "\r\r\n" needs.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // Without this stop, adding 1 to npos would wrap to 0 and the loop would start again at the
    // first line for ever.
    if (uEnd == std::string::npos) break;
    uStart = uEnd + 1;
  }
  // Short documents are filled up with empty lines: "a\nb\nc\n" has three, so the fourth becomes
  // empty and the fifth takes the release line. Longer ones are left at their length.
  if (lines.size() < 5) lines.resize(5);
  lines[4] = RELEASE_LINE;
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The whole console text of a failed update. The tests compare it for equality, so a failure must
// not also print the path line that a success prints.
std::string Failure(const std::string& shown, const std::string& why) {
  return "\nThe release document " + shown + " could not be rewritten; " + why + "\n";
}

std::string LogLine(const std::string& shown) { return "Release document not rewritten : " + shown + "\n"; }

// The files of the tree but the error log, whose lines a test checks apart.
std::map<std::string, std::string> FilesButTheLog() {
  // A failed update adds a line to the log, so a plain Snapshot() taken before and after would
  // differ even where the rest of the tree is unchanged.
  std::vector<std::string> log;
  return TreeAndLog(".", log);
}

// The result has uLen characters with the Z included. uLen must be at least 1, because back() on
// an empty string is undefined.
std::string Long(std::size_t uLen, char c) {
  std::string s(uLen, c);
  s.back() = 'Z';  // the end of a long line shows when it is cut
  return s;
}

// ---- Documents that are rewritten -----------------------------------------------

struct DocCase {
  const char* szWhat;
  // A std::string and not a C string, because two of the cases hold a NUL byte, at which a C
  // string would end.
  std::string doc;
  const char* szLiteral;  // the expected text spelled out, or null to compute it
};

// Shared by three cases that differ only in their line ends: LF, CR LF, and no LF after the last
// line must all give this text.
const char* const kSixLines =
    "Quixmoor SID Collection\n"
    "\n"
    "Welcome\n"
    "Text\n"
    "                                   release 2.0\n"
    "Last line\n";

std::vector<DocCase> DocCases() {
  const std::string head = "Quixmoor SID Collection\n\nWelcome\nText\n";
  const std::string v16 = "                                   release 1.6\n";
  // The lengths surround 1023 and its double. In the case of the CR inside a long line, 1022
  // characters and the CR make 1023, so a reader taking pieces of that size finds the CR last in
  // its piece. The line goes on for 500 more characters, so that CR must stay. The short NUL case
  // passes its length, 6, because the literal would otherwise end at the NUL.
  return {
      {"six lines ending in LF", head + v16 + "Last line\n", kSixLines},
      {"CR LF lines", "Quixmoor SID Collection\r\n\r\nWelcome\r\nText\r\n release 1.6\r\nLast line\r\n", kSixLines},
      {"last line without LF", head + v16 + "Last line", kSixLines},
      {"exactly five lines", "a\nb\nc\nd\nrelease 1.6\n",
       "a\nb\nc\nd\n                                   release 2.0\n"},
      {"five lines, the last without LF", "a\nb\nc\nd\nrelease 1.6",
       "a\nb\nc\nd\n                                   release 2.0\n"},
      {"three lines", "a\nb\nc\n", "a\nb\nc\n\n                                   release 2.0\n"},
      {"empty document", "", "\n\n\n\n                                   release 2.0\n"},
      {"fifth line not of release 1.6", "1\n2\n3\n4\nrelease 0.9 beta\n6\n",
       "1\n2\n3\n4\n                                   release 2.0\n6\n"},
      {"empty lines among the later ones", head + v16 + "\n6\n\n\n9\n\n", nullptr},
      {"empty CR LF lines among the later ones", head + v16 + "\r\n6\r\n\r\n\r\n9\r\n", nullptr},
      {"2,000 characters in line 7", head + v16 + "six\n" + Long(2000, 'x') + "\neight\n", nullptr},
      {"2,000 characters in line 2", "one\n" + Long(2000, 'y') + "\nthree\nfour\nfive\nsix\n", nullptr},
      {"2,000 characters as the fifth line", head + Long(2000, 'v') + "\nsix\n", nullptr},
      {"2,000 characters as the last line without LF", head + v16 + Long(2000, 'l'), nullptr},
      {"2,000 characters ending in CR LF", head + v16 + Long(2000, 'c') + "\r\nseven\r\n", nullptr},
      {"lines of 1022 to 1025 characters",
       head + v16 + Long(1022, 'a') + "\n" + Long(1023, 'b') + "\n" + Long(1024, 'c') + "\n" + Long(1025, 'd') + "\n",
       nullptr},
      {"lines of 2046 and 2047 characters", head + v16 + Long(2046, 'e') + "\n" + Long(2047, 'f') + "\nend\n", nullptr},
      {"1023 characters before CR LF", head + v16 + Long(1023, 'g') + "\r\nend\r\n", nullptr},
      {"1022 characters and a CR as the last line", head + v16 + Long(1022, 'h') + "\r", nullptr},
      {"a CR inside a long line where a 1023-character piece ends",
       head + v16 + Long(1022, 'i') + "\r" + Long(500, 'j') + "\nend\n", nullptr},
      {"a lone CR inside a line and high bytes", head + v16 + "a\rb\xe9\xff\n\r\r\n", nullptr},
      {"a NUL byte inside a short line", head + v16 + std::string("ab\0cd\n", 6) + "end\n", nullptr},
      {"a NUL byte inside a long line", head + v16 + "x" + std::string(1, '\0') + Long(1500, 'n') + "\nend\n", nullptr},
  };
}

TEST(ReleaseDocument, FifthLineReplacedAndEveryOtherLineKept) {
  for (const DocCase& dc : DocCases()) {
    SCOPED_TRACE(dc.szWhat);
    TempTree tree;
    PutDocument(DOC, dc.doc);
    ScopedRun run;

    Outcome outcome = Update(run.log);

    EXPECT_TRUE(outcome.bOk);
    EXPECT_EQ(outcome.console, DOC_SHOWN + "\n");
    std::string expected = Expected(dc.doc);
    // Where a case has its text spelled out, Expected() is checked against it first, so that a
    // mistake in the helper does not pass for one in the update.
    if (dc.szLiteral) {
      EXPECT_EQ(expected, dc.szLiteral) << "the test's own reckoning";
    }
    EXPECT_EQ(ReadFile(DOC), TextBytes(expected));
    // The exact listing shows that no xtempx.txt stays behind. The log file is there even though
    // nothing was written to it.
    EXPECT_EQ(ListNames("."), (std::vector<std::string>{"DOCUMENTS", "yrma_2.err"}));
    EXPECT_EQ(ListNames("DOCUMENTS"), std::vector<std::string>{"QX_SIDS.TXT"});
    EXPECT_EQ(run.log.iError_Count, 0);
    EXPECT_EQ(run.LogText(), "");
  }
}

// The directory and the file are both spelled unlike DOC. The search must ignore case, and the
// rewritten file must keep the name found.
TEST(ReleaseDocument, FoundAndRecreatedUnderTheSpellingOnDisk) {
  TempTree tree;
  const std::string doc = "1\n2\n3\n4\nrelease 1.6\n6\n";
  PutDocument("Documents/qx_sids.txt", doc);
  ScopedRun run;

  Outcome outcome = Update(run.log);

  EXPECT_TRUE(outcome.bOk);
  EXPECT_EQ(outcome.console, P("./Documents/qx_sids.txt") + "\n");
  // A rewrite under a fixed spelling would leave a second directory or file here on a file system
  // that tells case apart.
  EXPECT_EQ(ListNames("."), (std::vector<std::string>{"Documents", "yrma_2.err"}));
  EXPECT_EQ(ListNames("Documents"), std::vector<std::string>{"qx_sids.txt"});
  EXPECT_EQ(ReadFile("Documents/qx_sids.txt"), TextBytes(Expected(doc)));
}

TEST(ReleaseDocument, StaleTemporaryFileIsOverwrittenThenRemoved) {
  for (const char* szStale : {"xtempx.txt", "XTEMPX.TXT"}) {
    SCOPED_TRACE(szStale);
    TempTree tree;
    const std::string doc = "1\n2\n3\n4\nrelease 1.6\n6\n";
    PutDocument(DOC, doc);
    // These 10,001 bytes far exceed the new text, which is 57 bytes with LF line ends. If the old
    // content were not cut off, its tail would end up in the document.
    WriteFile(szStale, std::string(10000, 's') + "\n");
    ScopedRun run;

    Outcome outcome = Update(run.log);

    EXPECT_TRUE(outcome.bOk);
    EXPECT_EQ(ReadFile(DOC), TextBytes(Expected(doc)));
    // The upper-case spelling must be gone too, also where the file system treats it as another
    // file than xtempx.txt.
    EXPECT_EQ(ListNames("."), (std::vector<std::string>{"DOCUMENTS", "yrma_2.err"}));
  }
}

// With no document to rewrite, the update reports success, prints nothing and counts no error. A
// stale xtempx.txt then stays, unlike in the test above, where a document was found.
TEST(ReleaseDocument, MissingDocumentTouchesNothing) {
  struct Setup {
    const char* szWhat;
    void (*make)();
  };
  const Setup setups[] = {
      {"no DOCUMENTS directory", [] {}},
      {"empty DOCUMENTS directory", [] { MakeDir("DOCUMENTS"); }},
      {"other files only",
       [] {
         MakeDir("DOCUMENTS");
         WriteFile("DOCUMENTS/QX_SIDS.BAK", "1\n2\n3\n4\n5\n");
       }},
      {"a stale xtempx.txt beside no document", [] { WriteFile("xtempx.txt", "left from before\n"); }},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.szWhat);
    TempTree tree;
    setup.make();
    ScopedRun run;
    // Taken after ScopedRun is set up, so that the log file belongs to both snapshots. Nothing may
    // be logged here, so the log needs no leaving out.
    std::map<std::string, std::string> before = Snapshot(".");

    Outcome outcome = Update(run.log);

    EXPECT_TRUE(outcome.bOk);
    EXPECT_EQ(outcome.console, "");
    EXPECT_EQ(Snapshot("."), before);
    EXPECT_EQ(run.log.iError_Count, 0);
  }
}

#ifdef _WIN32
// The read-only attribute stands for the permission bits.
TEST(ReleaseDocument, KeepsItsReadOnlyAttribute) {
  // Both values are run: the attribute must survive on a read-only document and must not appear on
  // a writable one.
  for (bool bReadOnly : {false, true}) {
    SCOPED_TRACE(bReadOnly);
    TempTree tree;
    const std::string doc = "1\n2\n3\n4\nrelease 1.6\n6\n";
    PutDocument(DOC, doc);
    if (bReadOnly) MakeReadOnly(DOC);
    ScopedRun run;

    Outcome outcome = Update(run.log);

    EXPECT_TRUE(outcome.bOk);
    EXPECT_EQ(ReadFile(DOC), TextBytes(Expected(doc)));
    EXPECT_EQ(IsReadOnly(DOC), bReadOnly);
  }
}
#else
TEST(ReleaseDocument, KeepsItsPermissionBits) {
  // 0444 has no write bit, yet the document must still be rewritten. 0640 and 0604 differ from the
  // 0644 that a new file gets under the common umask 022, so they show that the bits are carried
  // over. The trace prints the mode in decimal: 0640 appears as 416.
  for (int iMode : {0640, 0444, 0604}) {
    SCOPED_TRACE(iMode);
    TempTree tree;
    const std::string doc = "1\n2\n3\n4\nrelease 1.6\n6\n";
    PutDocument(DOC, doc);
    ASSERT_EQ(chmod(DOC, static_cast<mode_t>(iMode)), 0);
    ScopedRun run;

    Outcome outcome = Update(run.log);

    EXPECT_TRUE(outcome.bOk);
    EXPECT_EQ(ReadFile(DOC), Expected(doc));
    EXPECT_EQ(ModeOf(DOC), iMode);
  }
}
#endif

// ---- Documents that cannot be rewritten -------------------------------------------

TEST(ReleaseDocument, TemporaryFileThatCannotBeMadeLeavesDocumentAsItWas) {
  struct Blocker {
    const char* szWhat;
    void (*make)();
  };
  const Blocker blockers[] = {
      {"a directory named xtempx.txt",
       [] {
         MakeDir("xtempx.txt");
         WriteFile("xtempx.txt/inside", "kept");
       }},
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
      {"a link named xtempx.txt",
       [] {
         WriteFile("link_target", "kept");
         if (symlink("link_target", "xtempx.txt") != 0) std::perror("symlink");
       }},
      // Opening it to write would wait for a reader for ever.
      {"a FIFO named xtempx.txt", [] { ASSERT_EQ(0, mkfifo("xtempx.txt", 0600)); }},
#endif
  };
  for (const Blocker& blocker : blockers) {
    SCOPED_TRACE(blocker.szWhat);
    TempTree tree;
    const std::string doc = "1\n2\n3\n4\nrelease 1.6\n6\n";
    PutDocument(DOC, doc);
#ifndef _WIN32
    // An unusual mode, so that a failed update that replaced the document or reset its bits would
    // show below.
    ASSERT_EQ(chmod(DOC, 0640), 0);
#endif
    // An ASSERT inside one of these functions leaves only that function; the test itself runs on.
    blocker.make();
    ScopedRun run;
    std::map<std::string, std::string> before = FilesButTheLog();

    Outcome outcome = Update(run.log);

    EXPECT_FALSE(outcome.bOk);
    EXPECT_EQ(outcome.console, Failure(DOC_SHOWN, "it was left as it was (xtempx.txt is not a regular file)."));
    EXPECT_EQ(run.LogText(), TextBytes(LogLine(DOC_SHOWN)));
    EXPECT_EQ(run.log.iError_Count, 1);
    // Covers what the blockers hold as well: the file inside the directory and the target of the
    // link must both still read "kept".
    EXPECT_EQ(FilesButTheLog(), before);
#ifndef _WIN32
    EXPECT_EQ(ModeOf(DOC), 0640);
#endif
    // The update removes its own temporary file, but something else under that name must be left
    // in place.
    EXPECT_TRUE(Exists("xtempx.txt"));
  }
}

#ifndef _WIN32  // a file size limit for one process, and names differing only in case
// Runs the update in a child whose files may not grow beyond iLimit bytes;
// the child reports its result, count and console text through a pipe.
std::string UpdateWithFileSizeLimit(rlim_t uLimit, ErrorLog& log) {
  int aiPipe[2];
  if (pipe(aiPipe) != 0) return "no pipe";
  // Text still waiting in the buffer would be copied into the child by fork() and could be printed
  // twice.
  std::cout.flush();
  pid_t pid = fork();
  if (pid == 0) {
    close(aiPipe[0]);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
    // Both the soft and the hard limit are set, and an unprivileged process cannot raise the hard
    // one again. That is why a child takes the limit and not the test process. It applies to
    // regular files, so the report through the pipe is not held back.
    struct rlimit limit = {uLimit, uLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The child works on its own copy of the log object. The count it raises never reaches the
    // parent's, so it has to travel in the report; the files on disk are shared.
    Outcome outcome = Update(log);
    std::string report =
        std::string(outcome.bOk ? "ok" : "failed") + " " + std::to_string(log.iError_Count) + "\n" + outcome.console;
    ssize_t n = write(aiPipe[1], report.data(), report.size());
    // _exit() runs no destructors, so the child's copies of the caller's tree and log do not clean
    // up what the parent still needs.
    _exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  // The parent must give up its own write end first: while one is open, read() waits for more and
  // never returns 0.
  close(aiPipe[1]);
  std::string report;
  char acBuf[4096];
  ssize_t n;
  while ((n = read(aiPipe[0], acBuf, sizeof acBuf)) > 0) report.append(acBuf, static_cast<std::size_t>(n));
  close(aiPipe[0]);
  int iStatus = 0;
  // Waiting comes after reading. The other way round, a report too large for the pipe would block
  // the child in write() while the parent waited for it to end.
  waitpid(pid, &iStatus, 0);
  // Covers a signal as well as a nonzero exit, which includes a report that was not written whole.
  if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) return "child died";
  return report;
}

TEST(ReleaseDocument, TemporaryFileWrittenIncompletelyLeavesDocumentAsItWas) {
  TempTree tree;
  std::string doc = "1\n2\n3\n4\nrelease 1.6\n";
  // Each line has 97 to 99 bytes, which makes 29,610 bytes in all, about seven times the limit of
  // 4096: the write must fail partway and not at the start.
  for (int i = 0; i < 300; ++i) doc += "line " + std::to_string(i) + std::string(90, '.') + "\n";
  PutDocument(DOC, doc);
  ScopedRun run;

  std::string report = UpdateWithFileSizeLimit(4096, run.log);

  EXPECT_EQ(report, "failed 1\n" + Failure(DOC_SHOWN, "it was left as it was (File too large)."));
  EXPECT_EQ(ReadFile(DOC), doc);
  // The child left through _exit(), which flushes no buffers, so this line is on disk because the
  // update itself got it there.
  EXPECT_EQ(ReadFile("yrma_2.err"), LogLine(DOC_SHOWN));
  EXPECT_FALSE(Exists("xtempx.txt"));
}

TEST(ReleaseDocument, OfTwoSpellingsOnlyTheOneFoundIsRewritten) {
  // Names differing only in case side by side: the one listed first is the
  // document; the other is never touched.
  TempTree tree;
  const std::map<std::string, std::string> docs = {
      {"QX_SIDS.TXT", "U1\nU2\nU3\nU4\nrelease 1.6\nU6\n"},
      {"qx_sids.txt", "l1\nl2\nl3\nl4\nrelease 1.6\nl6\n"},
  };
  MakeDir("DOCUMENTS");
  for (const auto& entry : docs) WriteFile("DOCUMENTS/" + entry.first, entry.second);
  std::string found;
  // The order is that of the directory, which depends on the file system, so the test works out
  // the expected document instead of fixing it. Only the first name is kept.
  for (const std::string& name : ListInOrder("DOCUMENTS")) {
    if (found.empty()) found = name;
  }
  const std::string other = found == "QX_SIDS.TXT" ? "qx_sids.txt" : "QX_SIDS.TXT";
  ScopedRun run;

  Outcome outcome = Update(run.log);

  EXPECT_TRUE(outcome.bOk);
  EXPECT_EQ(outcome.console, "./DOCUMENTS/" + found + "\n");
  // The two texts differ in the letter of their lines, U or l, so content taken from the wrong
  // file would show.
  EXPECT_EQ(ReadFile("DOCUMENTS/" + found), Expected(docs.at(found)));
  EXPECT_EQ(ReadFile("DOCUMENTS/" + other), docs.at(other));
  EXPECT_EQ(ListNames("DOCUMENTS"), (std::vector<std::string>{"QX_SIDS.TXT", "qx_sids.txt"}));
  EXPECT_FALSE(Exists("xtempx.txt"));
  EXPECT_EQ(run.log.iError_Count, 0);
}
#endif

TEST(ReleaseDocument, DocumentThatIsNoRegularFileIsNotRewritten) {
  const std::string text = "1\n2\n3\n4\nrelease 1.6\n6\n";
  // One way for the document not to be a plain file. At most one of szLink and szDirectory is set,
  // and szWhy is the reason expected on the console.
  struct Shape {
    const char* szWhat;
    const char* szLink;       // made a link to "real.txt", or null
    const char* szDirectory;  // made a directory, or null
    const char* szWhy;
  };
  const Shape shapes[] = {
      {"the document is a directory", nullptr, "DOCUMENTS/QX_SIDS.TXT", "it is not a regular file."},
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
      {"the document is a link", "DOCUMENTS/QX_SIDS.TXT", nullptr, "it is not a regular file."},
      {"its directory is a link", "DOCUMENTS", nullptr,
       "its directory is a symbolic link, which is never written through."},
#endif
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.szWhat);
    TempTree tree;
#ifndef _WIN32
    // strcmp() must not get a null pointer, so a shape without a link compares as an empty string.
    // On Windows this branch is left out and the block below runs for every shape.
    if (std::strcmp(shape.szLink ? shape.szLink : "", "DOCUMENTS") == 0) {
      MakeDir("real");
      WriteFile("real/QX_SIDS.TXT", text);
      ASSERT_EQ(symlink("real", "DOCUMENTS"), 0);
    } else
#endif
    {
      MakeDir("DOCUMENTS");
      WriteFile("real.txt", text);
#ifndef _WIN32
      if (shape.szLink) {
        // A relative target is resolved from the directory of the link, DOCUMENTS, so it takes the
        // ".." to reach real.txt at the top of the tree.
        ASSERT_EQ(symlink("../real.txt", shape.szLink), 0);
      }
#endif
      if (shape.szDirectory) MakeDir(shape.szDirectory);
    }
    ScopedRun run;
    std::map<std::string, std::string> before = FilesButTheLog();

    Outcome outcome = Update(run.log);

    EXPECT_FALSE(outcome.bOk);
    EXPECT_EQ(outcome.console, Failure(DOC_SHOWN, shape.szWhy));
    EXPECT_EQ(run.LogText(), TextBytes(LogLine(DOC_SHOWN)));
    EXPECT_EQ(run.log.iError_Count, 1);
    EXPECT_EQ(FilesButTheLog(), before);
    EXPECT_FALSE(Exists("xtempx.txt"));
    // real.txt exists unless the directory is the link; then the text lies in real/QX_SIDS.TXT.
    // Either way the update must not have written through the link.
    EXPECT_EQ(ReadFile(Exists("real.txt") ? "real.txt" : "real/QX_SIDS.TXT"), text);
  }
}

}  // namespace
