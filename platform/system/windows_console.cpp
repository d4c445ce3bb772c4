// The command line and the console on Windows: the arguments come in UTF-16
// and are handed on in UTF-8, and the console is asked to show UTF-8 for as
// long as the run lasts.

#include "platform/system/windows_shared.h"  // first: the system's other headers need <windows.h>

#include <shellapi.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

UINT g_uConsoleOutputPage = 0;

void RestoreConsole() { SetConsoleOutputCP(g_uConsoleOutputPage); }

}  // namespace

void PrepareConsole() {
  if (g_uConsoleOutputPage != 0) return;
  g_uConsoleOutputPage = GetConsoleOutputCP();
  if (g_uConsoleOutputPage != 0 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsole);
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> vArguments;
  int iCount = 0;
  wchar_t** ppArguments = CommandLineToArgvW(GetCommandLineW(), &iCount);
  if (!ppArguments) return vArguments;
  for (int i = 1; i < iCount; ++i) {
    std::string strArgument;
    // An argument that is no valid UTF-16 keeps a form the layer refuses.
    if (!ToUtf8(ppArguments[i], strArgument)) strArgument = ShownName(ppArguments[i]);
    vArguments.push_back(strArgument);
  }
  LocalFree(ppArguments);
  return vArguments;
}
