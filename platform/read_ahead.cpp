// Reading a file opened for reading: its start is read at once, since a
// header is read in small pieces and skips, which then cost no system call
// each; whatever the reader asks, it gets the bytes of the file as they are.

#include "platform/read_ahead.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace {

// The start of the file opened last for reading.
struct ReadAhead {
  static constexpr std::size_t SIZE = 64;
  int iFile = -1;
  bool bFilled = false;
  char acBytes[SIZE];
  std::size_t uLength = 0;  // bytes the file gave
  std::size_t uPos = 0;     // the reader's position among them
};
ReadAhead g_ahead;

void StopReadAhead() { g_ahead.iFile = -1; }

// True when the bytes read ahead answer the read, its result then in lResult;
// false when the caller must read from the file itself.
bool ServedFromAhead(int iFile, void* pBuffer, std::size_t uCount, long& lResult) {
  if (iFile != g_ahead.iFile) return false;
  if (!g_ahead.bFilled) {
    if (uCount >= ReadAhead::SIZE) {
      StopReadAhead();
      return false;
    }
    lResult = SystemRead(iFile, g_ahead.acBytes, ReadAhead::SIZE);
    if (lResult < 0) {
      StopReadAhead();
      return true;
    }
    g_ahead.uLength = static_cast<std::size_t>(lResult);
    g_ahead.bFilled = true;
  }
  std::size_t uLeft = g_ahead.uLength - g_ahead.uPos;
  bool bAtFileEnd = g_ahead.uLength < ReadAhead::SIZE;
  if (uCount > uLeft && !bAtFileEnd) {
    // More than is here: the file's own position goes back to the reader's.
    StopReadAhead();
    lResult = -1;
    return !SystemSkip(iFile, -static_cast<long>(uLeft));
  }
  std::size_t uServed = uCount < uLeft ? uCount : uLeft;
  std::memcpy(pBuffer, g_ahead.acBytes + g_ahead.uPos, uServed);
  g_ahead.uPos += uServed;
  lResult = static_cast<long>(uServed);
  return true;
}

// Serves a skip inside the bytes read ahead; false when the caller must skip itself.
bool SkipWithinAhead(int iFile, long lCount) {
  if (iFile != g_ahead.iFile || !g_ahead.bFilled || lCount < 0) return false;
  std::size_t uLeft = g_ahead.uLength - g_ahead.uPos;
  if (static_cast<std::size_t>(lCount) <= uLeft) {
    g_ahead.uPos += static_cast<std::size_t>(lCount);
    return true;
  }
  return false;
}

}  // namespace

void StartReadAhead(int iFile) {
  g_ahead = ReadAhead();
  g_ahead.iFile = iFile;
}

long ReadFileBytes(int iFile, void* pBuffer, std::size_t uCount) {
  long lResult;
  if (ServedFromAhead(iFile, pBuffer, uCount, lResult)) return lResult;
  return SystemRead(iFile, pBuffer, uCount);
}

bool SkipFileBytes(int iFile, long lCount) {
  if (SkipWithinAhead(iFile, lCount)) return true;
  if (iFile == g_ahead.iFile && g_ahead.bFilled) {
    // Where the reader stands, not where the read ahead left the file.
    lCount -= static_cast<long>(g_ahead.uLength - g_ahead.uPos);
  }
  if (iFile == g_ahead.iFile) StopReadAhead();
  return SystemSkip(iFile, lCount);
}

bool CloseFile(int iFile) {
  if (iFile == g_ahead.iFile) StopReadAhead();
  return SystemClose(iFile);
}
