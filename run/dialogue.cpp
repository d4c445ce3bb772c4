/*
 * Talks to the user on the console at the start and end of a run, and finds out whether the
 * program stands in the expected directory and release. Finding out is kept apart from talking:
 * the checks fill a StartUpChecks value, which is then either turned into warnings with questions
 * or into plain warning lines. The answer character belongs to the caller and passes by reference
 * through the prompts, so an earlier answer can carry over into a later one. The closing summary
 * takes its outcome from the error log's count and state.
 */
#include "run/dialogue.h"

#include <cstring>
#include <iostream>
#include <string>

#include "platform/names.h"
#include "services/path_utils.h"
#include "services/text_file.h"

namespace {

// Rows are printed back to back with nothing added, so each line break must stand in the text
// itself. The closing nullptr ends the table for PrintTable; without it the loop would read past
// the array.
const char* const INTRODUCTION[] = {
    "YRMA_2.EXE \t\t\t\t\t\tDate: September 9, 1997\n\n",
    "For YRMA_2 to work correctly, you must unzip/copy the tool directly\n",
    "within the Quixmoor SIDs main directory (named 'chiptree' if you haven't\n",
    "renamed it).  Once you have done this you should have the file under a\n",
    "similar path as the following:\tC:\\chiptree\\yrma_2.exe\\\n",
    "The device can vary as well as the name of the main QX SIDs directory.  In\n",
    "addition, the main QX SIDs directory doesn't have to be at the root.\n\n",
    "This tool will convert Quixmoor SID Collection (YRMA) 1.6 to long file\n",
    "names and long directory names.\n",
    "The file names will use 27 characters for the base filename, and 4 charcters\n",
    "for the extension (a total of 31 characters).  The new YRMA standard extension\n",
    "is \".sid\" which will also be handled by the this tool.  Directory names will be\n",
    "limited to 30 characters.  All of these numbers are based on a common\n",
    "denominator from four major OSes: Win95, AmigaOS, Linux/Unix, and MacOS.\n",
    "Further, all filenames will consist purely of the following characters:\n",
    "A-Z a-z 0-9 _ (underscore) - (dash) and a period (the extension separator).\n",
    "These choices should ensure future portability to other OSes.  MSDOS style\n",
    "filenames (8.3) will no longer be supported by the YRMA crew.  The audience for\n",
    "8.3 OSes is no longer large enough to focus on.  People using 8.3 OSes will\n",
    "still be able to hear the new sids in the updates, however.  A general long\n",
    "file sid renaming tool will be spawned from this tool in the very near future.\n\n",
    nullptr};

// A row need not be a whole line: here one ends in "from " and the next goes on with "the\n".
const char* const ROOT_NOT_FOUND[] = {
    "YRMA (when unzipped) creates a main directory named CHIPTREE.  This directory\n",
    "was not found one level higher from the current location of where the YRMA_2\n",
    "program was executed.  More than likely, you are executing the program from ",
    "the\nwrong path.  However, the name of this directory can be changed to whatever\n",
    "name you desire without harming this or the UPDATE program.  If you have\n",
    "renamed the main directory, then it is recommended that you continue.  ",
    "If you\nhave not renamed the main dir, it is recommended that you re-read the\n",
    "instructions at the start of this program.\n",
    nullptr};

const char* const SENTINEL_NOT_FOUND[] = {"\nOrvy Tervask directory not detected!\n",
                                          "Perhaps you did not follow the directions stated at the start of this ",
                                          "program?\nThe YRMA_2 program must be run under the root directory of ",
                                          "of YRMA.  Errors\nwill likely occur if you continue.\n", nullptr};

const char* const DOCUMENT_NOT_FOUND[] = {
    "\nThe \"/documnts/qx_sids.txt\" file was not found.  YRMA_2 requires ",
    "YRMA version\n1.6 in order gaurentee successful updates in the future.  ",
    "If you are confident\nthat you have YRMA 1.6 AND you have (for whatever reason) ",
    "removed the\naforementioned text file, then it is recommended that you proceed.  ",
    "If this is\nnot the case, it is recommended that you exit now and update your ",
    "collection\nbefore continuing.\n",
    nullptr};

const char* const WRONG_RELEASE[] = {"\nIt appears that you do not have YRMA 1.6.  In order to gaurentee ",
                                     "successful\n updates in the future, it is highly recommended that you quit ",
                                     "this program\n and update your collection.  Only then should you proceed ",
                                     "with YRMA_2.\n", nullptr};

const char* const CONTINUE_PROMPT = "Do you wish to continue? > ";

void PrintTable(const char* const* aszRows) {
  for (; *aszRows; ++aszRows) std::cout << *aszRows;
}

// Skips white space and takes the next character; at the end of input the
// previous answer stands.
void ReadAnswer(char& cAnswer) {
  // Read into a local, so that cAnswer changes only when a character really arrived. With 'Y' from
  // the first prompt and the input at its end, each later question is answered by that same 'Y'.
  char c;
  if (std::cin >> c) cAnswer = c;
}

// Shows a warning and reads the answer; false when it says N or n.
bool WarnAndAsk(const char* const* aszWarning, bool bDiscardLineEnd, char& cAnswer) {
  PrintTable(aszWarning);
  std::cout << CONTINUE_PROMPT;
  ReadAnswer(cAnswer);
  // The get() takes the one character behind the answer, normally the line end. Where it is left
  // unread, the next ReadAnswer skips it as white space.
  if (bDiscardLineEnd) {
    std::cin.get();
    std::cout << "\n\n";
  }
  // Only N or n stops; any other character goes on. ConfirmStart is the stricter one and needs a
  // Y.
  return AsciiUpper(cAnswer) != 'N';
}

// True when a built-in path exists in any letter case.
bool Found(const char* szBuiltIn) {
  // Receives the path found, which is not used here; only whether the result is null counts.
  char szFound[BUFF_LEN];
  return FindBuiltInPath(szBuiltIn, szFound) != nullptr;
}

// A missing document and a document of another release are told apart, since each has its own
// warning. The match is a substring search, so "1.6" may stand anywhere in the line.
ReleaseFound FindRelease() {
  char szDocument[BUFF_LEN];
  if (!FindBuiltInPath("./documnts/qx_sids.txt", szDocument)) return RELEASE_NO_DOCUMENT;
  char szVersionLine[BUFF_LEN];
  ReadLineOfFile(szDocument, 5, szVersionLine, BUFF_LEN);
  return std::strstr(szVersionLine, "1.6") ? RELEASE_1_6 : RELEASE_OTHER;
}

// The log is whole, or the standard error holds what it lacks.
std::string WhereTheProblemsAre(int iErrors, const ErrorLogState& log) {
  // The order of the tests matters: each later message relies on the earlier cases being ruled
  // out. With 5 problems, 0 lines held points to the screen, 3 held gives "the first 3 of them",
  // and 5 held without a whole log reaches the last message.
  if (log.bWhole) return "Check the yrma_2.err file for details.";
  if (log.iLinesHeld == 0) return "They are listed above; yrma_2.err could not be written.";
  if (log.iLinesHeld < iErrors) {
    return "yrma_2.err holds the first " + std::to_string(log.iLinesHeld) + " of them; the rest are listed above.";
  }
  return "Check the yrma_2.err file for details; it could not be put on the disk whole, so some may be missing.";
}

}  // namespace

void PrintIntroduction() { PrintTable(INTRODUCTION); }

// Only Y or y goes on. At the end of input cAnswer keeps what the caller put there, so its
// starting value decides.
bool ConfirmStart(char& cAnswer) {
  std::cout << "(Don't forget to backup QX SIDs!) Do you wish to continue? (Y/N) > ";
  ReadAnswer(cAnswer);
  std::cin.get();
  std::cout << "\n\n";
  return AsciiUpper(cAnswer) == 'Y';
}

// All three checks run whatever the earlier ones gave, so the result is complete for either way of
// reporting it.
StartUpChecks RunStartUpChecks() {
  StartUpChecks checks;
  checks.bRootFound = Found("../chiptree/");
  checks.bSentinelFound = Found("./TERVASK");
  checks.eRelease = FindRelease();
  return checks;
}

// A warning is shown only for a failed check, and the first N skips the questions that remain. The
// two release cases exclude each other, so the answer to either is the final result.
bool PassStartUpChecks(const StartUpChecks& checks, char& cAnswer) {
  if (!checks.bRootFound && !WarnAndAsk(ROOT_NOT_FOUND, true, cAnswer)) return false;
  if (!checks.bSentinelFound && !WarnAndAsk(SENTINEL_NOT_FOUND, false, cAnswer)) return false;
  if (checks.eRelease == RELEASE_NO_DOCUMENT) return WarnAndAsk(DOCUMENT_NOT_FOUND, false, cAnswer);
  if (checks.eRelease == RELEASE_OTHER) return WarnAndAsk(WRONG_RELEASE, false, cAnswer);
  return true;
}

// Reads no input and leaves cAnswer out of it. The tests are independent, so up to three lines can
// appear: one for the root, one for the sentinel and one for the release.
void WarnOfFailedChecks(const StartUpChecks& checks) {
  if (!checks.bRootFound) {
    std::cout << "Warning: no directory named chiptree one level higher: this may not be the main directory.\n";
  }
  if (!checks.bSentinelFound) std::cout << "Warning: Orvy Tervask directory not detected!\n";
  if (checks.eRelease == RELEASE_NO_DOCUMENT)
    std::cout << "Warning: the \"/documnts/qx_sids.txt\" file was not found.\n";
  if (checks.eRelease == RELEASE_OTHER) std::cout << "Warning: it appears that you do not have YRMA 1.6.\n";
}

void PrintSummary(double dSeconds, const ErrorLog& log) {
  std::cout << "\nConversion time = " << dSeconds << " seconds\n";
  // The log's state matters only once something was recorded; with a count of 0 it is not asked
  // for.
  if (log.iError_Count < 1) {
    std::cout << "\nConversion was successful!  Enjoy YRMA 2.0!\n";
  } else {
    std::cout << "\n"
              << log.iError_Count << " errors detected.  " << WhereTheProblemsAre(log.iError_Count, log.State())
              << "\n";
  }
}
