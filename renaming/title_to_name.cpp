// Turns a tune title into the base name of its new file.
//
// The steps run in a fixed order (article, time note, length, first
// character, body, trailing separator, plus, result); several titles come out
// differently when the order changes. Every title byte is looked at as an
// unsigned value, and the character classes are plain ASCII so that a byte
// from 0x80 up is never a letter, whatever the locale.
#include "renaming/title_to_name.h"

#include <cstddef>
#include <cstring>

#include "platform/names.h"

namespace {

// Most characters one body byte can add: "_and_" behind a letter.
constexpr int BODY_STEP_MAX = 5;
// A final plus sign adds "_plus".
constexpr int PLUS_LEN = 5;
// A body byte is taken only while its worst case, a later "_plus" and the
// terminator still fit in the buffer. The count never falls during the body,
// so a base name this long would be refused at the end anyway.
constexpr int BODY_COUNT_LIMIT = BASE_NAME_BUFF - 1 - BODY_STEP_MAX - PLUS_LEN;

// The longest title that passes the length test never meets the limit: a
// transliterated first letter, then ampersands (2 + 5 + 4 per further byte).
static_assert(2 + BODY_STEP_MAX + (BASE_NAME_MAX - 2) * (BODY_STEP_MAX - 1) + 1 <= BASE_NAME_BUFF,
              "base-name buffer too small for the longest title");
static_assert(2 + BODY_STEP_MAX + (BASE_NAME_MAX - 3) * (BODY_STEP_MAX - 1) <= BODY_COUNT_LIMIT,
              "guard would cut a title of acceptable length");

// One letter of ISO 8859-1 and its two-letter ASCII spelling.
struct Transliteration {
  unsigned char ucByte;
  char szLetters[3];
};

const Transliteration TRANSLITERATIONS[] = {
    {0xC4, "Ae"}, {0xC5, "Aa"}, {0xC6, "Ae"}, {0xD6, "Oe"}, {0xD8, "Oe"}, {0xDC, "Ue"},
    {0xE4, "ae"}, {0xE5, "aa"}, {0xE6, "ae"}, {0xF6, "oe"}, {0xF8, "oe"}, {0xFC, "ue"},
};

unsigned char ByteAt(const char* szText, int iPos) { return static_cast<unsigned char>(szText[iPos]); }

bool IsLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsSeparator(char c) { return c == '_' || c == '-'; }

// Drops a leading "The " in any letter case. Only a space completes the
// article, and the rest of the title keeps its case.
void RemoveArticle(char* szTitle) {
  char szCopy[5] = {'\0', '\0', '\0', '\0', '\0'};
  for (int i = 0; i < 4 && szTitle[i] != '\0'; ++i) {
    szCopy[i] = szTitle[i];
  }
  for (int i = 0; i < 3; ++i) {
    szCopy[i] = AsciiUpper(szCopy[i]);
  }
  if (std::strcmp(szCopy, "THE ") == 0) {
    std::memmove(szTitle, szTitle + 4, std::strlen(szTitle + 4) + 1);
  }
}

// A playing time noted in the title ends it; only the capital form counts.
void CutTimeNote(char* szTitle) {
  char* pNote = std::strstr(szTitle, " TIME:");
  if (pNote != nullptr) {
    *pNote = '\0';
  }
}

// Writes the first letter(s) of the base name. Returns the title position
// where the body starts, or -1 when the title gives no name.
int BeginBaseName(const char* szTitle, int iLen, char* szBaseName, int* piCount) {
  int iFirst = 0;
  while (iFirst < iLen && !IsLetterOrDigit(ByteAt(szTitle, iFirst))) {
    ++iFirst;
  }
  // A leading table letter is spelled out; any other high byte at the start
  // refuses the title rather than being skipped.
  if (ByteAt(szTitle, 0) > 0xC3) {
    return Convert_Non_English_Char(szBaseName, piCount, ByteAt(szTitle, 0)) ? 1 : -1;
  }
  if (iFirst == iLen) {
    return -1;
  }
  szBaseName[(*piCount)++] = szTitle[iFirst];
  return iFirst + 1;
}

// Appends an underscore unless the base name already ends in a separator,
// so that a run of signs gives one underscore.
void AppendUnderscore(char* szBaseName, int* piCount) {
  if (!IsSeparator(szBaseName[*piCount - 1])) {
    szBaseName[(*piCount)++] = '_';
  }
}

void AppendText(char* szBaseName, int* piCount, const char* szText) {
  for (int i = 0; szText[i] != '\0'; ++i) {
    szBaseName[(*piCount)++] = szText[i];
  }
}

// Adds what one title byte of the body gives to the base name.
void AppendBodyChar(const char* szTitle, int iPos, char* szBaseName, int* piCount) {
  const unsigned char c = ByteAt(szTitle, iPos);
  if (IsLetterOrDigit(c)) {
    szBaseName[(*piCount)++] = static_cast<char>(c);
  } else if (c == '\'') {
    // "Zorbel's", "Don't", "'Tis", "I'm": the words join.
    const char cNext = AsciiUpper(szTitle[iPos + 1]);
    if (cNext != 'M' && cNext != 'S' && cNext != 'T') {
      AppendUnderscore(szBaseName, piCount);
    }
  } else if (c == '&') {
    if (IsSeparator(szBaseName[*piCount - 1])) {
      --*piCount;
    }
    AppendText(szBaseName, piCount, "_and_");
  } else if (c == '-') {
    if (IsSeparator(szBaseName[*piCount - 1])) {
      szBaseName[*piCount - 1] = '-';
    } else {
      szBaseName[(*piCount)++] = '-';
    }
  } else if (c <= 0xC3 || Convert_Non_English_Char(szBaseName, piCount, c) == 0) {
    AppendUnderscore(szBaseName, piCount);
  }
}

// True when the last character of the title that is not white space is a
// plus sign. The first character is never passed over.
bool EndsInPlus(const char* szTitle, int iLen) {
  if (iLen == 0) {
    return false;
  }
  int iPos = iLen - 1;
  while (iPos > 0 && IsWhiteSpace(ByteAt(szTitle, iPos))) {
    --iPos;
  }
  return szTitle[iPos] == '+';
}

}  // namespace

int Convert_Non_English_Char(char* szBaseName, int* piCount, unsigned char ucChar) {
  // Keep room for the two letters and a terminator, whatever the caller's count.
  if (*piCount < 0 || *piCount > BASE_NAME_BUFF - 3) {
    return 0;
  }
  for (const Transliteration& row : TRANSLITERATIONS) {
    if (row.ucByte == ucChar) {
      szBaseName[*piCount] = row.szLetters[0];
      szBaseName[*piCount + 1] = row.szLetters[1];
      *piCount += 2;
      return 1;
    }
  }
  return 0;
}

bool Convert_Title_To_Base_Name(char* szTitle, char* szBaseName) {
  RemoveArticle(szTitle);
  CutTimeNote(szTitle);

  // The article and the time note do not count towards the length.
  const std::size_t uLen = std::strlen(szTitle);
  if (uLen > static_cast<std::size_t>(BASE_NAME_MAX)) {
    return false;
  }
  const int iLen = static_cast<int>(uLen);

  int iCount = 0;
  int iPos = BeginBaseName(szTitle, iLen, szBaseName, &iCount);
  if (iPos < 0) {
    return false;
  }
  for (; iPos < iLen; ++iPos) {
    // Unreachable after the length test; keeps the buffer safe on its own.
    if (iCount > BODY_COUNT_LIMIT) {
      return false;
    }
    AppendBodyChar(szTitle, iPos, szBaseName, &iCount);
  }

  if (IsSeparator(szBaseName[iCount - 1])) {
    --iCount;
  }
  if (EndsInPlus(szTitle, iLen)) {
    AppendText(szBaseName, &iCount, "_plus");
  }
  szBaseName[iCount] = '\0';
  return iCount <= BASE_NAME_MAX;
}
