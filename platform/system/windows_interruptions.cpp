// The console events that interrupt a run on Windows.

#include "platform/system/windows_shared.h"  // first: the system's other headers need <windows.h>

#include <cstdio>
#include <iostream>

#include "platform/file_system.h"
#include "platform/platform.h"

// A console event is handled in a thread of the system's own, whatever the others do.
void KeepInterruptionsFromThisThread() {}

namespace {

volatile LONG g_lInterrupted = 0;

BOOL WINAPI OnConsoleEvent(DWORD dwEvent) {
  if (dwEvent != CTRL_C_EVENT && dwEvent != CTRL_BREAK_EVENT && dwEvent != CTRL_CLOSE_EVENT) return FALSE;
  // The second one ends the process at once: every move is a single rename.
  if (InterlockedExchange(&g_lInterrupted, 1) != 0) TerminateProcess(GetCurrentProcess(), 130);
  // A closing console ends the process once this returns: the run ends it first.
  if (dwEvent == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchInterruptions() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return InterlockedCompareExchange(&g_lInterrupted, 0, 0) != 0; }

void EndAsInterrupted() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ExitProcess(130);
}
