// Tests of the conversion of tune titles into base names.
//
// ISO 8859-1 letters are written as byte escapes. A C++ hex escape takes every
// hex digit behind it, so a title goes on in a new literal after one:
// "\xC4" "rgel" is the byte 0xC4 followed by "rgel".
//
// The property test runs YRMA_PROPERTY_COUNT generated titles (20000 when the
// variable is unset); a million by hand:
//   YRMA_PROPERTY_COUNT=1000000 ./build/tests/yrma_tests --gtest_filter='TitleToName.Property*'

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "renaming/title_to_name.h"

namespace {

constexpr char SENTINEL = '\x7E';
// Most characters a conversion writes: 107 of a base name being built and the terminator.
constexpr int BASE_NAME_WRITTEN_MAX = 108;
// Stands for "the title gives no name" in the tables.
const char* const NO_NAME = nullptr;

struct TitleCase {
  const char* szTitle;
  const char* szBaseName;  // NO_NAME when the title gives no name
};

const TitleCase TITLE_CASES[] = {
    // Article.
    {"The Zorbel Dance", "Zorbel_Dance"},
    {"THE zorbel", "zorbel"},
    {"The\tZorbel", "The_Zorbel"},
    {"Thereby", "Thereby"},
    {"The ", NO_NAME},
    // Time note.
    {"Zorbel TIME: 2:40", "Zorbel"},
    {"Zorbel time: 2:40", "Zorbel_time_2_40"},
    {"The TIME: 2:00", "TIME_2_00"},
    {"The  TIME: 1:00", NO_NAME},
    // Length.
    {"Quandle Mivory Trastic Zobo", "Quandle_Mivory_Trastic_Zobo"},
    {"Quandle Mivory Trastic Zobos", NO_NAME},
    {"The Quandle Mivory Trastic Zobo", "Quandle_Mivory_Trastic_Zobo"},
    // First character.
    {" (Zorbel)", "Zorbel"},
    {"...", NO_NAME},
    {"&Zorbel", "Zorbel"},
    {"\xC4"
     "rgel",
     "Aergel"},
    {"\xE5"
     "zzle",
     "aazzle"},
    {"\xC4"
     " Zorbel",
     "Ae_Zorbel"},
    {"\xC9"
     "lan Zorbel",
     NO_NAME},
    {"(\xC4"
     "rgel)",
     "rgel"},
    {"\xC3"
     "rvel",
     "rvel"},
    {"\xA9"
     " Zorbel",
     "Zorbel"},
    // Apostrophe.
    {"Zorbel's Return", "Zorbels_Return"},
    {"Don't Mivory", "Dont_Mivory"},
    {"Zorbel 'Tis", "Zorbel_Tis"},
    {"Zorbel'n'Quandle", "Zorbel_n_Quandle"},
    {"Zorbel 'n' Quandle", "Zorbel_n_Quandle"},
    {"Zorbel'", "Zorbel"},
    // Ampersand and hyphen.
    {"Zorbel & Quandle", "Zorbel_and_Quandle"},
    {"Zorbel&Quandle", "Zorbel_and_Quandle"},
    {"Zorbel&", "Zorbel_and"},
    {"Zorbel - Quandle", "Zorbel-Quandle"},
    {"Zorbel -&- Quandle", "Zorbel_and-Quandle"},
    // Other signs and letters of the transliteration table.
    {"Zorbel_Quandle", "Zorbel_Quandle"},
    {"Zorbel... Quandle!", "Zorbel_Quandle"},
    {"Kv\xF6"
     "ldo Bl\xE5"
     "b\xF8"
     "r",
     "Kvoeldo_Blaaboer"},
    {"\xDC"
     "bzor-\xC4"
     "rkel",
     "Uebzor-Aerkel"},
    {"Zat\xE9"
     " Zorbel",
     "Zat_Zorbel"},
    {"Glo\xDF"
     "e",
     "Glo_e"},
    {"Zorbel\xA9", "Zorbel"},
    // Plus.
    {"Zorbel+", "Zorbel_plus"},
    {"Zorbel++", "Zorbel_plus"},
    {"Zorbel +  ", "Zorbel_plus"},
    {"Zorbel+\t", "Zorbel_plus"},
    {"Zorbel+\x01", "Zorbel"},
    {"Zorbel+2", "Zorbel_2"},
    {"Zorbel+ TIME: 1:00", "Zorbel_plus"},
    // Length of the result.
    {"A&B&C&D&E&F", NO_NAME},
    {"Zorbel Quandle Mivory Tras+", NO_NAME},
    {"A", "A"},
    {"", NO_NAME},
    {"2047 Zorbel", "2047_Zorbel"},
    {"\xC4"
     "&&&&&&&&&&&&&&&&&&&&&&&&&&",
     NO_NAME},
};

std::string Hex_Bytes(const char* szText) {
  std::string sHex;
  char szByte[4];
  for (const char* p = szText; *p != '\0'; ++p) {
    std::snprintf(szByte, sizeof szByte, "%02X ", static_cast<unsigned char>(*p));
    sHex += szByte;
  }
  return sHex;
}

// Converts a copy of the title in a title buffer as the header reader fills it,
// into a base-name buffer filled with the sentinel.
bool Convert(const char* szTitle, char* szBaseName) {
  char szTitleBuff[TITLE_LEN + 1] = {};
  for (int i = 0; i < TITLE_LEN && szTitle[i] != '\0'; ++i) {
    szTitleBuff[i] = szTitle[i];
  }
  std::memset(szBaseName, SENTINEL, BASE_NAME_BUFF);
  return Convert_Title_To_Base_Name(szTitleBuff, szBaseName);
}

// Length of the text in a base-name buffer, BASE_NAME_BUFF when it is not terminated.
std::size_t Bounded_Length(const char* szBaseName) {
  const void* pEnd = std::memchr(szBaseName, '\0', BASE_NAME_BUFF);
  return pEnd == nullptr ? BASE_NAME_BUFF : static_cast<const char*>(pEnd) - szBaseName;
}

// Index of the first byte past BASE_NAME_WRITTEN_MAX that is no longer the sentinel, or -1.
int First_Overwritten(const char* szBaseName) {
  for (int i = BASE_NAME_WRITTEN_MAX; i < BASE_NAME_BUFF; ++i) {
    if (szBaseName[i] != SENTINEL) {
      return i;
    }
  }
  return -1;
}

void Expect_Title_Cases(const TitleCase* pCases, std::size_t uCount) {
  for (std::size_t i = 0; i < uCount; ++i) {
    const TitleCase& tc = pCases[i];
    SCOPED_TRACE("title bytes: " + Hex_Bytes(tc.szTitle));
    char szBaseName[BASE_NAME_BUFF];
    const bool bNamed = Convert(tc.szTitle, szBaseName);
    if (tc.szBaseName == NO_NAME) {
      EXPECT_FALSE(bNamed) << "got " << std::string(szBaseName, Bounded_Length(szBaseName));
    } else {
      ASSERT_TRUE(bNamed);
      EXPECT_STREQ(szBaseName, tc.szBaseName);
    }
    EXPECT_EQ(First_Overwritten(szBaseName), -1);
  }
}

TEST(TitleToName, EdgeCaseTable) { Expect_Title_Cases(TITLE_CASES, sizeof TITLE_CASES / sizeof TITLE_CASES[0]); }

// Rules that the titles above leave open.
const TitleCase MORE_TITLE_CASES[] = {
    // The length test comes before the body: this one would give 27 characters.
    {"Quandle Mivory Trastic Zobo!", NO_NAME},
    // At most one article, and none without its space.
    {"The The Zorbel", "The_Zorbel"},
    {"The", "The"},
    // The letter behind an apostrophe is compared in capitals; M joins too.
    {"I'm Zorbel", "Im_Zorbel"},
    // "_plus" reaching exactly 27 characters is accepted.
    {"Zorbel Quandle Mivoryx+", "Zorbel_Quandle_Mivoryx_plus"},
};

TEST(TitleToName, MoreRules) {
  Expect_Title_Cases(MORE_TITLE_CASES, sizeof MORE_TITLE_CASES / sizeof MORE_TITLE_CASES[0]);
}

// The two titles that build the longest base names: a table letter and
// ampersands, with and without a final plus sign.
TEST(TitleToName, LongestBuildStaysInBuffer) {
  char szBaseName[BASE_NAME_BUFF];

  EXPECT_FALSE(
      Convert("\xC4"
              "&&&&&&&&&&&&&&&&&&&&&&&&&&",
              szBaseName));
  EXPECT_EQ(std::string(szBaseName, 6), "Ae_and");
  EXPECT_EQ(First_Overwritten(szBaseName), -1);

  EXPECT_FALSE(
      Convert("\xC4"
              "&&&&&&&&&&&&&&&&&&&&&&&&&+",
              szBaseName));
  EXPECT_EQ(std::strlen(szBaseName), 107u);
  EXPECT_STREQ(szBaseName + 98, "_and_plus");
  EXPECT_EQ(First_Overwritten(szBaseName), -1);
}

TEST(TitleToName, TitleLongerThanHeaderFieldIsRefused) {
  std::string sTitle(200, '&');
  sTitle[0] = 'Z';
  char szBaseName[BASE_NAME_BUFF];
  std::memset(szBaseName, SENTINEL, BASE_NAME_BUFF);
  EXPECT_FALSE(Convert_Title_To_Base_Name(&sTitle[0], szBaseName));
  EXPECT_EQ(First_Overwritten(szBaseName), -1);
}

// What a generated title must give: nothing, or a well-formed base name.
// Returns an empty text when it holds, otherwise what is wrong.
std::string Check_Base_Name(bool bNamed, const char* szBaseName) {
  if (First_Overwritten(szBaseName) >= 0) {
    return "base-name buffer written past 107 characters";
  }
  if (!bNamed) {
    return "";
  }
  const std::size_t uLen = Bounded_Length(szBaseName);
  if (uLen < 1 || uLen > static_cast<std::size_t>(BASE_NAME_MAX)) {
    return "length " + std::to_string(uLen);
  }
  auto bAlnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto bSeparator = [](char c) { return c == '_' || c == '-'; };
  if (!bAlnum(szBaseName[0]) || !bAlnum(szBaseName[uLen - 1])) {
    return "does not begin and end with a letter or digit";
  }
  for (std::size_t i = 0; i < uLen; ++i) {
    if (!bAlnum(szBaseName[i]) && !bSeparator(szBaseName[i])) {
      return "character outside letters, digits, '_' and '-'";
    }
    if (i > 0 && bSeparator(szBaseName[i]) && bSeparator(szBaseName[i - 1])) {
      return "two separators side by side";
    }
  }
  return "";
}

// Builds a title of up to TITLE_LEN bytes from random bytes and the pieces the
// rules treat specially.
void Generate_Title(std::mt19937& rng, char* szTitle) {
  static const char* const PIECES[] = {
      " ",    "'",    "&",    "-",    "+",    "_",    "\t",   " TIME:", "The ", "THE ", "'s",
      "'t",   "'n",   "\xC4", "\xC5", "\xC6", "\xD6", "\xD8", "\xDC",   "\xE4", "\xE5", "\xE6",
      "\xF6", "\xF8", "\xFC", "\xC3", "\xDF", "\xE9", "a",    "Z",      "7",
  };
  const int iPieceCount = static_cast<int>(sizeof PIECES / sizeof PIECES[0]);
  std::uniform_int_distribution<int> target(0, TITLE_LEN);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> piece(0, iPieceCount - 1);
  std::uniform_int_distribution<int> byte(0, 255);

  const int iTarget = target(rng);
  int iLen = 0;
  if (kind(rng) < 3) {
    std::strcpy(szTitle, "The ");
    iLen = 4;
  }
  while (iLen < iTarget) {
    const int iKind = kind(rng);
    if (iKind < 4) {
      // A 0 byte ends the title early, as it does in a header.
      szTitle[iLen++] = static_cast<char>(byte(rng));
    } else {
      const char* szPiece = PIECES[piece(rng)];
      for (int i = 0; szPiece[i] != '\0' && iLen < iTarget; ++i) {
        szTitle[iLen++] = szPiece[i];
      }
    }
  }
  szTitle[iLen] = '\0';
}

int Property_Count() {
  const char* szCount = std::getenv("YRMA_PROPERTY_COUNT");
  if (szCount == nullptr || *szCount == '\0') {
    return 20000;
  }
  return std::atoi(szCount);
}

TEST(TitleToName, PropertyGeneratedTitlesGiveWellFormedNames) {
  std::mt19937 rng(20240607u);
  const int iCount = Property_Count();
  int iNamed = 0;
  for (int n = 0; n < iCount; ++n) {
    char szTitle[TITLE_LEN + 1];
    Generate_Title(rng, szTitle);
    char szBaseName[BASE_NAME_BUFF];
    const bool bNamed = Convert(szTitle, szBaseName);
    const std::string sProblem = Check_Base_Name(bNamed, szBaseName);
    ASSERT_EQ(sProblem, "") << "title bytes: " << Hex_Bytes(szTitle);
    iNamed += bNamed ? 1 : 0;
  }
  // The generator must reach both outcomes, or the test shows little.
  if (iCount >= 1000) {
    EXPECT_GT(iNamed, iCount / 10);
    EXPECT_LT(iNamed, iCount - iCount / 10);
  }
}

struct TransliterationCase {
  unsigned char ucByte;
  const char* szLetters;  // nullptr when the byte has no row
};

const TransliterationCase TRANSLITERATION_CASES[] = {
    {0xC4, "Ae"},    {0xC5, "Aa"},    {0xC6, "Ae"},    {0xD6, "Oe"},    {0xD8, "Oe"},
    {0xDC, "Ue"},    {0xE4, "ae"},    {0xE5, "aa"},    {0xE6, "ae"},    {0xF6, "oe"},
    {0xF8, "oe"},    {0xFC, "ue"},    {0xC3, nullptr}, {0xC7, nullptr}, {0xDF, nullptr},
    {0xE9, nullptr}, {0xFF, nullptr}, {'A', nullptr},  {0x00, nullptr},
};

TEST(TitleToName, NonEnglishCharTable) {
  for (const TransliterationCase& tc : TRANSLITERATION_CASES) {
    SCOPED_TRACE("byte " + std::to_string(tc.ucByte));
    char szBaseName[BASE_NAME_BUFF];
    std::memset(szBaseName, SENTINEL, BASE_NAME_BUFF);
    int iCount = 3;
    const int iResult = Convert_Non_English_Char(szBaseName, &iCount, tc.ucByte);
    if (tc.szLetters == nullptr) {
      EXPECT_EQ(iResult, 0);
      EXPECT_EQ(iCount, 3);
      EXPECT_EQ(szBaseName[3], SENTINEL);
    } else {
      EXPECT_EQ(iResult, 1);
      EXPECT_EQ(iCount, 5);
      EXPECT_EQ(std::string(szBaseName + 3, 2), tc.szLetters);
    }
    // Nothing before the count is touched, and no terminator is written.
    EXPECT_EQ(szBaseName[2], SENTINEL);
    EXPECT_EQ(szBaseName[5], SENTINEL);
  }
}

TEST(TitleToName, NonEnglishCharRefusesCountWithoutRoom) {
  char szBaseName[BASE_NAME_BUFF];
  std::memset(szBaseName, SENTINEL, BASE_NAME_BUFF);
  int iCount = BASE_NAME_BUFF - 2;
  EXPECT_EQ(Convert_Non_English_Char(szBaseName, &iCount, 0xC4), 0);
  EXPECT_EQ(iCount, BASE_NAME_BUFF - 2);
  EXPECT_EQ(szBaseName[BASE_NAME_BUFF - 2], SENTINEL);
  EXPECT_EQ(szBaseName[BASE_NAME_BUFF - 1], SENTINEL);

  iCount = BASE_NAME_BUFF - 3;
  EXPECT_EQ(Convert_Non_English_Char(szBaseName, &iCount, 0xC4), 1);
  EXPECT_EQ(szBaseName[BASE_NAME_BUFF - 1], SENTINEL);
}

}  // namespace
