// Tests of the path that a tune's move tries when its new name is a
// directory: the tune goes into it under its own name.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/file_move.h"
#include "services/path_utils.h"

namespace {

TEST(AppendSourceToDestTest, JoinsTargetAndBaseNameWithOneSeparator) {
  struct {
    const char* source;
    const char* target;
    const char* szOut;
  } const CASES[] = {
      {"xtempx.txt", "./DOCUMENTS/QX_SIDS.TXT", "./DOCUMENTS/QX_SIDS.TXT/xtempx.txt"},
      {"xtempx.txt", "./out/", "./out/xtempx.txt"},
      {"./GAMES/A-F/EXAMPLE.dat", "./new", "./new/EXAMPLE.dat"},
      {"./GAMES/A-F/EXAMPLE.dat", "./new/", "./new/EXAMPLE.dat"},
#ifdef _WIN32
      // Here a backslash separates as well.
      {"a\\b.dat", "./new", "./new\\b.dat"},
      {"./x/a\\b.dat", "./new", "./new\\b.dat"},
      {"tune.dat", ".\\new\\", ".\\new\\tune.dat"},
#else
      // Here a backslash is part of a name, not a separator.
      {"a\\b.dat", "./new", "./new/a\\b.dat"},
      {"./x/a\\b.dat", "./new", "./new/a\\b.dat"},
      {"tune.dat", ".\\new\\", ".\\new\\/tune.dat"},
#endif
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::string(c.source) + " + " + c.target);
    char szOut[BUFF_LEN];
    EXPECT_TRUE(AppendSourceToDest(c.source, c.target, szOut, sizeof szOut));
    EXPECT_STREQ(c.szOut, szOut);
  }
}

TEST(AppendSourceToDestTest, ResultThatDoesNotFitGivesFalseAndEmptyOutput) {
  // "./dir/tune.dat" needs 15 characters with its terminator.
  struct {
    int iOutSize;
    bool bFits;
  } const CASES[] = {{15, true}, {14, false}, {2, false}, {1, false}};
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.iOutSize);
    char szOut[32];
    std::memset(szOut, '~', sizeof szOut);
    EXPECT_EQ(c.bFits, AppendSourceToDest("./a/tune.dat", "./dir", szOut, c.iOutSize));
    EXPECT_STREQ(c.bFits ? "./dir/tune.dat" : "", szOut);
    for (std::size_t i = static_cast<std::size_t>(c.iOutSize); i < sizeof szOut; ++i) {
      ASSERT_EQ('~', szOut[i]) << "written outside the buffer at " << i;
    }
  }
}

}  // namespace
