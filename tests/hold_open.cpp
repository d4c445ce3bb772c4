// Holds a file open as another program on Windows may hold a tune: for
// reading, shared for reading only, so that nobody may rename, remove or
// write it meanwhile. Prints "holding" once it holds the file, then waits
// until its standard input closes or a few seconds pass:
//   hold_open FILE
// Built for the Windows suite only; the tests start it beside yrma_2.exe.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

// A test that forgets the holder must not keep the file for ever.
constexpr DWORD HOLD_LIMIT_MS = 10000;
constexpr DWORD POLL_MS = 10;

// True while whoever started this program keeps its end of standard input open.
bool InputOpen() {
  DWORD dwAvailable = 0;
  return PeekNamedPipe(GetStdHandle(STD_INPUT_HANDLE), nullptr, 0, nullptr, &dwAvailable, nullptr) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_open FILE\n");
    return 2;
  }
  HANDLE hFile =
      CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  for (DWORD dwWaited = 0; dwWaited < HOLD_LIMIT_MS && InputOpen(); dwWaited += POLL_MS) Sleep(POLL_MS);
  CloseHandle(hFile);
  return 0;
}
