// Tests of the reading of text files: a whole file, one line into a buffer,
// and every line of a text.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "services/path_utils.h"
#include "services/text_file.h"
#include "support/temp_tree.h"

namespace {

// ---- One line into a buffer --------------------------------------------------------

struct LineState {
  std::string line;
  // The stream's flags right after the call. A last line without its line feed sets bEof alone; a
  // read that finds the input used up sets bFail as well.
  bool bEof;
  bool bFail;
};

LineState ReadOneLine(std::istream& is) {
  char szBuffer[BUFF_LEN];
  // The filler holds no NUL, so the text returned below ends where getline_portable put its
  // terminator, also after an empty line or a failed read.
  std::memset(szBuffer, '~', sizeof szBuffer);
  getline_portable(is, szBuffer, BUFF_LEN, '\n');
  return {szBuffer, is.eof(), is.fail()};
}

TEST(GetlinePortableTest, ReadsLinesAndDropsOneCarriageReturn) {
  // 1023 characters and the terminator just fill the buffer. The "1023 and CR" row cuts one letter
  // off, so that 1022 letters and the CR take the same 1023 places before the CR is dropped.
  const std::string long1023(1023, 'L');
  // The differing last letter would show up in the result if the cut came one character late.
  const std::string long1024 = std::string(1023, 'M') + "Z";
  struct {
    const char* szName;
    std::string input;
    LineState first;
    // The second read shows where the first one left the stream: a line feed left behind would
    // turn "next" into an empty line.
    LineState second;
  } const CASES[] = {
      {"CR LF", "abc\r\nnext\n", {"abc", false, false}, {"next", false, false}},
      {"LF only", "abc\nnext", {"abc", false, false}, {"next", true, false}},
      {"two CRs", "abc\r\r\nnext\n", {"abc\r", false, false}, {"next", false, false}},
      {"CR inside", "a\rb\n", {"a\rb", false, false}, {"", true, true}},
      {"empty line", "\nnext\n", {"", false, false}, {"next", false, false}},
      {"CR alone", "\r\n\r\n", {"", false, false}, {"", false, false}},
      {"no delimiter at the end", "last", {"last", true, false}, {"", true, true}},
      {"CR at the end", "last\r", {"last", true, false}, {"", true, true}},
      {"empty input", "", {"", true, true}, {"", true, true}},
      {"1023 characters", long1023 + "\nnext\n", {long1023, false, false}, {"next", false, false}},
      {"1023 and CR", long1023.substr(1) + "\r\n", {long1023.substr(1), false, false}, {"", true, true}},
      // Too long: the first 1023 characters, then a failed stream reads nothing more.
      {"1024 characters", long1024 + "\nnext\n", {long1024.substr(0, 1023), false, true}, {"", false, true}},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.szName);
    std::istringstream is(c.input);
    LineState first = ReadOneLine(is);
    EXPECT_EQ(c.first.line, first.line);
    EXPECT_EQ(c.first.bEof, first.bEof);
    EXPECT_EQ(c.first.bFail, first.bFail);
    // Same stream, flags not cleared: after the overlong line bFail is still set from the first
    // read, and bEof stays false because the end was not reached.
    LineState second = ReadOneLine(is);
    EXPECT_EQ(c.second.line, second.line);
    EXPECT_EQ(c.second.bEof, second.bEof);
    EXPECT_EQ(c.second.bFail, second.bFail);
  }
}

TEST(GetlinePortableTest, OverlongLineLeavesItsRestUnread) {
  std::istringstream is(std::string(1023, 'M') + "rest\nnext\n");
  ReadOneLine(is);
  ASSERT_TRUE(is.fail());
  // Without this the failed stream would give nothing more. Once cleared, reading goes on at
  // character 1024, so the rest of the long line comes out as a line of its own.
  is.clear();
  EXPECT_EQ("rest", ReadOneLine(is).line);
  EXPECT_EQ("next", ReadOneLine(is).line);
}

TEST(GetlinePortableTest, EmptyLineTouchesNothingBehindTheTerminator) {
  struct {
    const char* szName;
    const char* input;
    // For "\r\n" this is 2: the CR is stored at index 0 and the terminator at index 1, before the
    // CR is itself replaced by a terminator.
    std::size_t uFirstUntouched;  // behind the text and terminator the reader stored
  } const CASES[] = {{"LF", "\n", 1}, {"CR LF", "\r\n", 2}, {"end of input", "", 1}};
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.szName);
    std::istringstream is(c.input);
    char szBuffer[BUFF_LEN];
    std::memset(szBuffer, '~', sizeof szBuffer);
    getline_portable(is, szBuffer, BUFF_LEN, '\n');
    EXPECT_EQ('\0', szBuffer[0]);
    for (std::size_t i = c.uFirstUntouched; i < sizeof szBuffer; ++i) {
      // ASSERT ends the test at the first changed byte instead of reporting each one up to the end
      // of the buffer.
      ASSERT_EQ('~', szBuffer[i]) << "changed at " << i;
    }
  }
}

TEST(GetlinePortableTest, ReadsTheReleaseDocumentFromDiskAsDosOrUnixText) {
  TempTree tree;
  WriteFile("dos.txt", "Quixmoor SID Collection\r\n\r\nrelease 1.6\r\n");
  WriteFile("unix.txt", "Quixmoor SID Collection\n\nrelease 1.6\n");
  for (const char* szName : {"./dos.txt", "./unix.txt"}) {
    SCOPED_TRACE(szName);
    std::string bytes;
    ASSERT_EQ(std::error_code(), ReadWholeFile(szName, bytes));
    std::istringstream fin(bytes);
    EXPECT_EQ("Quixmoor SID Collection", ReadOneLine(fin).line);
    EXPECT_EQ("", ReadOneLine(fin).line);
    EXPECT_EQ("release 1.6", ReadOneLine(fin).line);
    LineState end = ReadOneLine(fin);
    EXPECT_EQ("", end.line);
    EXPECT_TRUE(end.bEof);
    EXPECT_TRUE(end.bFail);
  }
}

// ---- Every line of a text --------------------------------------------------------

TEST(SplitLinesTest, CutsAtLineFeedsAndDropsOneCarriageReturnBeforeEach) {
  // Far more than the 1023 characters a BUFF_LEN buffer takes, to show that SplitLines has no such
  // limit.
  const std::string long5000(5000, 'L');
  struct {
    const char* szName;
    std::string text;
    std::vector<std::string> lines;
    // Whether the last line had its line feed; without effect for the empty text, which has no
    // lines.
    bool bLastEnded;
  } const CASES[] = {
      {"empty text", "", {}, false},
      {"LF", "a\nb\n", {"a", "b"}, true},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}, true},
      {"two CRs", "a\r\r\n", {"a\r"}, true},
      {"CR inside", "a\rb\n", {"a\rb"}, true},
      {"empty lines", "\n\r\n\n", {"", "", ""}, true},
      {"no line feed at the end", "a\nlast", {"a", "last"}, false},
      {"only a CR behind the last line feed", "a\n\r", {"a", ""}, false},
      {"NUL byte", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}, false},
      {"a line longer than any buffer", long5000 + "\r\nnext\n", {long5000, "next"}, true},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.szName);
    std::vector<TextLine> vLines = SplitLines(c.text);
    std::vector<std::string> texts;
    std::vector<bool> ended;
    for (const TextLine& line : vLines) {
      texts.push_back(line.strText);
      ended.push_back(line.bEnded);
    }
    EXPECT_EQ(c.lines, texts);
    // Every line but the last one had its line feed.
    std::vector<bool> expectedEnded(c.lines.size(), true);
    // back() needs an element, and the empty text gives none. For "a\nlast" the expected flags
    // become true, false.
    if (!expectedEnded.empty()) expectedEnded.back() = c.bLastEnded;
    EXPECT_EQ(expectedEnded, ended);
  }
}

}  // namespace
