#include "services/text_file.h"

#include <cstring>
#include <sstream>

#include "platform/platform.h"

namespace {

// Bytes asked for by one read.
constexpr std::size_t READ_BLOCK_LEN = 4096;

// The length of a line of uLen characters without one carriage return at its end.
std::size_t WithoutCarriageReturn(const char* pLine, std::size_t uLen) {
  return uLen > 0 && pLine[uLen - 1] == '\r' ? uLen - 1 : uLen;
}

}  // namespace

std::error_code ReadWholeFile(const char* szPath, std::string& strBytes) {
  strBytes.clear();
  int iFile;
  if (std::error_code error = OpenFileForReading(szPath, iFile)) return error;
  char acBlock[READ_BLOCK_LEN];
  std::size_t uRead;
  std::error_code error;
  while (!(error = ReadFileBytes(iFile, acBlock, sizeof acBlock, uRead)) && uRead > 0) strBytes.append(acBlock, uRead);
  std::error_code closed = CloseFile(iFile);
  return error ? error : closed;
}

std::istream& getline_portable(std::istream& is, char* szBuffer, int iSize, char cDelim) {
  if (iSize < 1) return is;
  // Gives an empty line when the stream has already failed, as after a cut one.
  szBuffer[0] = '\0';
  is.getline(szBuffer, iSize, cDelim);
  szBuffer[WithoutCarriageReturn(szBuffer, std::strlen(szBuffer))] = '\0';
  return is;
}

void ReadLineOfFile(const char* szPath, int iNumber, char* szLine, int iSize) {
  std::string strBytes;
  ReadWholeFile(szPath, strBytes);  // a file that cannot be read has no lines
  std::istringstream fin(strBytes);
  // Each line overwrites the one before; with iNumber below 1, szLine stays untouched.
  for (int i = 0; i < iNumber; ++i) getline_portable(fin, szLine, iSize, '\n');
}

std::vector<TextLine> SplitLines(const std::string& strText) {
  std::vector<TextLine> vLines;
  for (std::size_t uStart = 0; uStart < strText.size();) {
    std::size_t uEnd = strText.find('\n', uStart);
    bool bEnded = uEnd != std::string::npos;
    if (!bEnded) uEnd = strText.size();
    std::size_t uLen = WithoutCarriageReturn(strText.data() + uStart, uEnd - uStart);
    vLines.push_back({strText.substr(uStart, uLen), bEnded});
    // For "a\r\nb" uStart goes 0, 3, 5: "a" is ended, "b" is not, and 5 is past the size.
    uStart = uEnd + 1;
  }
  return vLines;
}
