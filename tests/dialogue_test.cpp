// End-to-end tests of the console dialogue: the real program runs in a small
// collection below a temporary directory, with its answers on standard input.
//
// The expected console texts are written out here in full, so that a changed
// byte in the program's texts shows up as a failure.
//
// A run that is ended at a prompt must leave the disk as it was; the tests
// compare every file and every directory below the temporary directory before
// and after such a run.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/collections.h"
#include "support/converter_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"

namespace {

// ---- The texts the user sees ----------------------------------------------

const std::string INTRODUCTION =
    "YRMA_2.EXE \t\t\t\t\t\tDate: September 9, 1997\n\n"
    "For YRMA_2 to work correctly, you must unzip/copy the tool directly\n"
    "within the Quixmoor SIDs main directory (named 'chiptree' if you haven't\n"
    "renamed it).  Once you have done this you should have the file under a\n"
    "similar path as the following:\tC:\\chiptree\\yrma_2.exe\\\n"
    "The device can vary as well as the name of the main QX SIDs directory.  In\n"
    "addition, the main QX SIDs directory doesn't have to be at the root.\n\n"
    "This tool will convert Quixmoor SID Collection (YRMA) 1.6 to long file\n"
    "names and long directory names.\n"
    "The file names will use 27 characters for the base filename, and 4 charcters\n"
    "for the extension (a total of 31 characters).  The new YRMA standard extension\n"
    "is \".sid\" which will also be handled by the this tool.  Directory names will be\n"
    "limited to 30 characters.  All of these numbers are based on a common\n"
    "denominator from four major OSes: Win95, AmigaOS, Linux/Unix, and MacOS.\n"
    "Further, all filenames will consist purely of the following characters:\n"
    "A-Z a-z 0-9 _ (underscore) - (dash) and a period (the extension separator).\n"
    "These choices should ensure future portability to other OSes.  MSDOS style\n"
    "filenames (8.3) will no longer be supported by the YRMA crew.  The audience for\n"
    "8.3 OSes is no longer large enough to focus on.  People using 8.3 OSes will\n"
    "still be able to hear the new sids in the updates, however.  A general long\n"
    "file sid renaming tool will be spawned from this tool in the very near future.\n\n";

const std::string FIRST_PROMPT = "(Don't forget to backup QX SIDs!) Do you wish to continue? (Y/N) > ";

const std::string CONTINUE_PROMPT = "Do you wish to continue? > ";

// Printed after the answers to the first prompt and to the root prompt.
const std::string AFTER_ANSWER = "\n\n";

const std::string ROOT_WARNING =
    "YRMA (when unzipped) creates a main directory named CHIPTREE.  This directory\n"
    "was not found one level higher from the current location of where the YRMA_2\n"
    "program was executed.  More than likely, you are executing the program from "
    "the\nwrong path.  However, the name of this directory can be changed to whatever\n"
    "name you desire without harming this or the UPDATE program.  If you have\n"
    "renamed the main directory, then it is recommended that you continue.  "
    "If you\nhave not renamed the main dir, it is recommended that you re-read the\n"
    "instructions at the start of this program.\n";

const std::string SENTINEL_WARNING =
    "\nOrvy Tervask directory not detected!\n"
    "Perhaps you did not follow the directions stated at the start of this "
    "program?\nThe YRMA_2 program must be run under the root directory of "
    "of YRMA.  Errors\nwill likely occur if you continue.\n";

const std::string DOCUMENT_MISSING_WARNING =
    "\nThe \"/documnts/qx_sids.txt\" file was not found.  YRMA_2 requires "
    "YRMA version\n1.6 in order gaurentee successful updates in the future.  "
    "If you are confident\nthat you have YRMA 1.6 AND you have (for whatever reason) "
    "removed the\naforementioned text file, then it is recommended that you proceed.  "
    "If this is\nnot the case, it is recommended that you exit now and update your "
    "collection\nbefore continuing.\n";

const std::string WRONG_RELEASE_WARNING =
    "\nIt appears that you do not have YRMA 1.6.  In order to gaurentee "
    "successful\n updates in the future, it is highly recommended that you quit "
    "this program\n and update your collection.  Only then should you proceed "
    "with YRMA_2.\n";

// The line printed once the release document is rewritten.
const std::string RELEASE_DOCUMENT_LINE = P("./DOCUMENTS/qx_sids.txt") + "\n";

const std::string TIME_LINE = "\nConversion time = 0 seconds\n";
const std::string SUCCESS = "\nConversion was successful!  Enjoy YRMA 2.0!\n";
const std::string ONE_ERROR = "\n1 errors detected.  Check the yrma_2.err file for details.\n";

const std::string OPENING = INTRODUCTION + FIRST_PROMPT + AFTER_ANSWER;
const std::string ROOT_ASKED = ROOT_WARNING + CONTINUE_PROMPT + AFTER_ANSWER;
const std::string SENTINEL_ASKED = SENTINEL_WARNING + CONTINUE_PROMPT;
const std::string DOCUMENT_MISSING_ASKED = DOCUMENT_MISSING_WARNING + CONTINUE_PROMPT;
const std::string WRONG_RELEASE_ASKED = WRONG_RELEASE_WARNING + CONTINUE_PROMPT;

// What a run without problems prints after its dialogue.
std::string Completion(bool bHasDocument) {
  return (bHasDocument ? RELEASE_DOCUMENT_LINE : std::string()) + TIME_LINE + SUCCESS;
}

// ---- The collection -------------------------------------------------------

// A release 1.6 document as DOS wrote it; the fifth line names the release.
const char* const DOCUMENT_16 =
    "Quixmoor SID Collection\r\n"
    "\r\n"
    "The tunes of the C64\r\n"
    "\r\n"
    "                                   release 1.6\r\n"
    "Read on for the news.\r\n";

struct Shape {
  bool bRootNamed;         // the collection directory is named chiptree, as the root check wants
  bool bSentinel;          // the collection holds TERVASK
  const char* szDocument;  // the text of documnts/qx_sids.txt; null: no such file
};

const Shape GOOD = {true, true, DOCUMENT_16};
const Shape NO_ROOT = {false, true, DOCUMENT_16};
const Shape NO_SENTINEL = {true, false, DOCUMENT_16};
const Shape NO_DOCUMENT = {true, true, nullptr};
const Shape WRONG_RELEASE = {true, true, "a\r\nb\r\nc\r\nd\r\n   release 2.0\r\n"};

// The elapsed time of a run on a tiny tree is 0 unless the run happened to
// cross the turn of a second. A whole number in the stream's default format
// is taken as 0 here; anything else stays and fails the comparison.
std::string WithTimeAsZero(const std::string& out) {
  const std::string head = "\nConversion time = ";
  const std::string tail = " seconds\n";
  std::size_t uStart = out.rfind(head);
  if (uStart == std::string::npos) return out;
  std::size_t uDigits = uStart + head.size();
  std::size_t uEnd = uDigits;
  while (uEnd < out.size() && std::isdigit(static_cast<unsigned char>(out[uEnd]))) ++uEnd;
  bool bWhole = uEnd > uDigits && (out[uDigits] != '0' || uEnd == uDigits + 1);
  if (!bWhole || out.compare(uEnd, tail.size(), tail) != 0) return out;
  return out.substr(0, uDigits) + "0" + out.substr(uEnd);
}

// Returns right after the calendar time turned to a new second, so that a
// short run ends within the same second.
void WaitForNextSecond() {
  std::time_t tNow = std::time(nullptr);
  while (std::time(nullptr) == tNow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A temporary directory holding one collection; the run happens inside the
// collection.
class Collection {
 public:
  explicit Collection(const Shape& shape) {
    collection_ = shape.bRootNamed ? "chiptree" : "qxsids";
    MakeDir(collection_);
    if (shape.bSentinel) MakeDir(collection_ + "/TERVASK");
    MakeDir(collection_ + "/documnts");
    if (shape.szDocument) WriteFile(collection_ + "/documnts/qx_sids.txt", shape.szDocument);
  }

  // Path of a file or directory inside the collection, relative to the parent.
  std::string In(const std::string& rel) const { return collection_ + "/" + rel; }
  std::map<std::string, EntryState> State() const { return TreeState(tree_.root()); }
  std::string Dir() const { return tree_.root() + "/" + collection_; }
  RunResult Run(const std::string& input) const { return RunConverter(Dir(), input); }

 private:
  TempTree tree_;
  std::string collection_;
};

// Runs and expects the run to stop at a prompt with the given console text,
// leaving the disk untouched.
void ExpectStopped(const Shape& shape, const std::string& input, const std::string& expected) {
  Collection c(shape);
  std::map<std::string, EntryState> before = c.State();
  RunResult result = c.Run(input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ("", StateDiff(before, c.State(), ContentOnly()));
  EXPECT_FALSE(Exists(c.In("yrma_2.err")));
}

// Runs and expects the run to go through all passes without a problem.
void ExpectCompleted(const Shape& shape, const std::string& input, const std::string& dialogue) {
  Collection c(shape);
  RunResult result = c.Run(input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(WithTimeAsZero(result.out), dialogue + Completion(shape.szDocument != nullptr));
  EXPECT_FALSE(Exists(c.In("yrma_2.err")));
  EXPECT_FALSE(Exists(c.In("xtempx.txt")));
  // The rename pass ran.
  EXPECT_FALSE(Exists(c.In("documnts")));
  EXPECT_TRUE(Exists(c.In("DOCUMENTS")));
}

// ---- The first prompt -----------------------------------------------------

struct AnswerCase {
  const char* szWhat;
  const char* szInput;
  bool bGoesOn;
};

TEST(Dialogue, FirstPromptGoesOnOnlyOnYes) {
  const AnswerCase cases[] = {
      {"small y", "y\n", true},
      {"capital Y", "Y\n", true},
      {"yes", "yes\n", true},
      {"y at the very end of the input", "y", true},
      {"blank lines and spaces before y", "\n\n   \t\n  y\n", true},
      {"small n", "n\n", false},
      {"capital N", "N\n", false},
      {"another letter", "x\n", false},
      {"a digit", "7\n", false},
      {"blank lines and spaces before n", "\n \n\t\n   n\n", false},
      {"end of input", "", false},
      {"only blank lines", "\n\n  \n", false},
  };
  for (const AnswerCase& ac : cases) {
    SCOPED_TRACE(ac.szWhat);
    if (ac.bGoesOn) {
      ExpectCompleted(GOOD, ac.szInput, OPENING);
    } else {
      ExpectStopped(GOOD, ac.szInput, OPENING);
    }
  }
}

// ---- The start-up checks --------------------------------------------------

struct CheckCase {
  const char* szWhat;
  Shape shape;
  const char* szInput;
  std::string dialogue;  // everything printed before the passes
  bool bGoesOn;          // the run goes through the passes
};

void ExpectCase(const CheckCase& cc) {
  SCOPED_TRACE(cc.szWhat);
  if (cc.bGoesOn) {
    ExpectCompleted(cc.shape, cc.szInput, cc.dialogue);
  } else {
    ExpectStopped(cc.shape, cc.szInput, cc.dialogue);
  }
}

const Shape NO_ROOT_NO_SENTINEL = {false, false, DOCUMENT_16};
const Shape NO_SENTINEL_NO_DOCUMENT = {true, false, nullptr};
const Shape NOTHING_FOUND = {false, false, nullptr};

TEST(DialogueCheck, NoEndsTheRunAtEachWarning) {
  const CheckCase cases[] = {
      {"root", NO_ROOT, "y\nn\n", OPENING + ROOT_ASKED, false},
      {"root, capital N", NO_ROOT, "y\nN\n", OPENING + ROOT_ASKED, false},
      {"sentinel", NO_SENTINEL, "y\nn\n", OPENING + SENTINEL_ASKED, false},
      {"document missing", NO_DOCUMENT, "y\nn\n", OPENING + DOCUMENT_MISSING_ASKED, false},
      {"wrong release", WRONG_RELEASE, "y\nn\n", OPENING + WRONG_RELEASE_ASKED, false},
      {"blank lines before the n", NO_SENTINEL, "y\n\n\n  \t\n   n\n", OPENING + SENTINEL_ASKED, false},
      {"every check fails, n at the last", NOTHING_FOUND, "y\ny\ny\nn\n",
       OPENING + ROOT_ASKED + SENTINEL_ASKED + DOCUMENT_MISSING_ASKED, false},
      {"n at the sentinel after a failed root check", NO_ROOT_NO_SENTINEL, "y\ny\nn\n",
       OPENING + ROOT_ASKED + SENTINEL_ASKED, false},
  };
  for (const CheckCase& cc : cases) ExpectCase(cc);
}

TEST(DialogueCheck, AnyOtherAnswerGoesOn) {
  const CheckCase cases[] = {
      {"root, y", NO_ROOT, "y\ny\n", OPENING + ROOT_ASKED, true},
      {"root, x", NO_ROOT, "y\nx\n", OPENING + ROOT_ASKED, true},
      {"sentinel, q", NO_SENTINEL, "y\nq\n", OPENING + SENTINEL_ASKED, true},
      {"document missing, 7", NO_DOCUMENT, "y\n7\n", OPENING + DOCUMENT_MISSING_ASKED, true},
      {"wrong release, Y", WRONG_RELEASE, "y\nY\n", OPENING + WRONG_RELEASE_ASKED, true},
      {"every check fails", NOTHING_FOUND, "y\ny\n1\n#\n",
       OPENING + ROOT_ASKED + SENTINEL_ASKED + DOCUMENT_MISSING_ASKED, true},
  };
  for (const CheckCase& cc : cases) ExpectCase(cc);
}

// What is left on the answer line serves the next prompt that is shown; only
// the first prompt and the root prompt throw one character away.
TEST(DialogueCheck, LeftoversAnswerTheNextPrompt) {
  const CheckCase cases[] = {
      // The s of yes answers at once; the n after it is never read.
      {"yes, sentinel", NO_SENTINEL, "yes\nn\n", OPENING + SENTINEL_ASKED, true},
      {"yes, document missing", NO_DOCUMENT, "yes\nn\n", OPENING + DOCUMENT_MISSING_ASKED, true},
      {"yes, wrong release", WRONG_RELEASE, "yes\nn\n", OPENING + WRONG_RELEASE_ASKED, true},
      {"yes, root", NO_ROOT, "yes\nn\n", OPENING + ROOT_ASKED, true},
      // The s answers the sentinel prompt, the n the next one.
      {"yes, then n", NO_SENTINEL_NO_DOCUMENT, "yes\nn\n", OPENING + SENTINEL_ASKED + DOCUMENT_MISSING_ASKED, false},
      // The first prompt throws away the second y; the n ends the run.
      {"one character thrown away at the first prompt", NO_SENTINEL, "yyn\n", OPENING + SENTINEL_ASKED, false},
      // The root prompt throws away the n; the sentinel prompt finds the end
      // of the input and the y stands.
      {"one character thrown away at the root prompt", NO_ROOT_NO_SENTINEL, "y\nyn",
       OPENING + ROOT_ASKED + SENTINEL_ASKED, true},
      // The sentinel prompt throws nothing away: the n answers the next prompt.
      {"nothing thrown away at the sentinel prompt", NO_SENTINEL_NO_DOCUMENT, "y\nxn\n",
       OPENING + SENTINEL_ASKED + DOCUMENT_MISSING_ASKED, false},
  };
  for (const CheckCase& cc : cases) ExpectCase(cc);
}

TEST(DialogueCheck, EndOfInputAtALaterPromptKeepsTheYes) {
  const CheckCase cases[] = {
      {"root", NO_ROOT, "y\n", OPENING + ROOT_ASKED, true},
      {"sentinel", NO_SENTINEL, "y\n", OPENING + SENTINEL_ASKED, true},
      {"document missing", NO_DOCUMENT, "Y\n", OPENING + DOCUMENT_MISSING_ASKED, true},
      {"wrong release, after blank lines", WRONG_RELEASE, "y\n  \n\n", OPENING + WRONG_RELEASE_ASKED, true},
      {"every check fails", NOTHING_FOUND, "y", OPENING + ROOT_ASKED + SENTINEL_ASKED + DOCUMENT_MISSING_ASKED, true},
  };
  for (const CheckCase& cc : cases) ExpectCase(cc);
}

// Each prompt is on the console before the program waits for its answer.
TEST(DialogueCheck, PromptIsShownBeforeTheAnswerIsAwaited) {
  Collection c(NO_SENTINEL_NO_DOCUMENT);
  std::map<std::string, EntryState> before = c.State();
  ConverterSession s(c.Dir());
  ASSERT_TRUE(s.WaitFor(INTRODUCTION + FIRST_PROMPT)) << s.out();
  s.Type("y\n");
  ASSERT_TRUE(s.WaitFor(SENTINEL_ASKED)) << s.out();
  s.Type("\n\n");  // an empty line is no answer
  s.Type("x\n");
  ASSERT_TRUE(s.WaitFor(DOCUMENT_MISSING_ASKED)) << s.out();
  s.Type("n\n");
  EXPECT_EQ(s.Finish(), 0);
  EXPECT_EQ(s.out(), OPENING + SENTINEL_ASKED + DOCUMENT_MISSING_ASKED);
  EXPECT_EQ("", StateDiff(before, c.State(), ContentOnly()));
}

// A converted collection has neither TERVASK nor documnts any more; a second
// run warns twice and, when told to go on, runs every pass again.
TEST(DialogueCheck, ConvertedCollectionFailsTheSentinelAndDocumentChecks) {
  Collection c(GOOD);
  ASSERT_EQ(WithTimeAsZero(c.Run("y\n").out), OPENING + Completion(true));

  std::map<std::string, EntryState> converted = c.State();
  RunResult stopped = c.Run("y\nn\n");
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.out, OPENING + SENTINEL_ASKED);
  EXPECT_EQ("", StateDiff(converted, c.State(), ContentOnly()));

  RunResult again = c.Run("y\ny\ny\n");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(WithTimeAsZero(again.out), OPENING + SENTINEL_ASKED + DOCUMENT_MISSING_ASKED + Completion(true));
  EXPECT_FALSE(Exists(c.In("yrma_2.err")));
}

// ---- The release line -----------------------------------------------------

struct ReleaseCase {
  const char* szWhat;
  std::string document;
  bool bPasses;
};

TEST(DialogueRelease, FifthLineMustHoldOnePointSix) {
  const std::string long1023(1023, 'L');
  const std::string long1024(1024, 'L');
  const ReleaseCase cases[] = {
      {"release 1.6", DOCUMENT_16, true},
      {"1.6 inside a longer number", "a\nb\nc\nd\nrelease 11.62\n", true},
      {"1.6 alone, without a line end", "a\nb\nc\nd\n1.6", true},
      {"a line of 1023 characters before it", "a\n" + long1023 + "\nc\nd\n1.6\n", true},
      {"release 2.0", "a\nb\nc\nd\n   release 2.0\n", false},
      {"1.6 on the sixth line only", "a\nb\nc\nd\nrelease\n1.6\n", false},
      {"1.6 on the fourth line only", "a\nb\nc\n1.6\nrelease\n", false},
      {"fewer than five lines", "a\nb\nrelease 1.6\n", false},
      {"an empty document", "", false},
      {"1. and 6 apart", "a\nb\nc\nd\nrelease 1. 6\n", false},
      {"a line of 1024 characters before it", "a\n" + long1024 + "\nc\nd\n1.6\n", false},
  };
  for (const ReleaseCase& rc : cases) {
    SCOPED_TRACE(rc.szWhat);
    const Shape shape = {true, true, rc.document.c_str()};
    // n is the answer only when the warning is shown; a passing check leaves it unread.
    if (rc.bPasses) {
      ExpectCompleted(shape, "y\nn\n", OPENING);
    } else {
      ExpectStopped(shape, "y\nn\n", OPENING + WRONG_RELEASE_ASKED);
    }
  }
}

// ---- The summary ----------------------------------------------------------

TEST(DialogueSummary, CleanRunRemovesAnEarlierLog) {
  Collection c(GOOD);
  WriteFile(c.In("yrma_2.err"), "Duplicate File? : ./old/OLDTUNE.dat\n");
  WaitForNextSecond();
  RunResult result = c.Run("y\n");
  EXPECT_EQ(result.status, 0);
  // No rounding of the time: a run within one second prints exactly 0.
  EXPECT_EQ(result.out, INTRODUCTION + FIRST_PROMPT + "\n\n" + P("./DOCUMENTS/qx_sids.txt") + "\n" +
                            "\nConversion time = 0 seconds\n" + "\nConversion was successful!  Enjoy YRMA 2.0!\n");
  EXPECT_FALSE(Exists(c.In("yrma_2.err")));
}

TEST(DialogueSummary, OneRecordedProblemIsCountedAndLogged) {
  Collection c(GOOD);
  MakeDir(c.In("zq"));
  WriteFile(c.In("zq/ZQA.DAT"), PsidBytes("Same Tune", "first"));
  WriteFile(c.In("zq/ZQB.DAT"), PsidBytes("Same Tune", "second"));
  // The old lines of an earlier run do not survive.
  WriteFile(c.In("yrma_2.err"), "Duplicate File? : ./old/OLDTUNE.dat\n");

  ArgumentRun result = RunConverterWithArguments(c.Dir(), {}, "y\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(WithTimeAsZero(result.out),
            OPENING + P("./zq/Same_Tune.sid") + "\n" + RELEASE_DOCUMENT_LINE + TIME_LINE + ONE_ERROR);

  // Whichever tune the walk met second stayed under its old name and is the
  // one in the log, with the letters after its dot made small.
  std::vector<std::string> left = ListNames(c.In("zq"));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], "Same_Tune.sid");
  ASSERT_TRUE(left[1] == "ZQA.DAT" || left[1] == "ZQB.DAT") << left[1];
  std::string stayed = left[1].substr(0, 4) + "dat";
  EXPECT_EQ(ReadFile(c.In("yrma_2.err")), TextBytes("Duplicate File? : " + P("./zq/" + stayed) + "\n"));
  // Why it stayed, on the standard error.
  EXPECT_EQ("Could not move " + P("./zq/" + stayed) + " to " + P("./zq/Same_Tune.sid") + ": File exists\n", result.err);
  std::string movedBody = left[1] == "ZQA.DAT" ? "second" : "first";
  EXPECT_EQ(ReadFile(c.In("zq/Same_Tune.sid")), PsidBytes("Same Tune", movedBody));
}

}  // namespace
