// The file system the layer works on, and the watcher of its moves.

#include "platform/layer.h"

#include <string>

namespace {

FileSystem* g_pFs = nullptr;
MoveWatcher g_pfnWatcher = nullptr;
TestFault g_eFault = FAULT_NONE;
std::string g_szFaultName;

}  // namespace

FileSystem& Fs() { return g_pFs ? *g_pFs : DiskFileSystem(); }

void UseFileSystem(FileSystem* pFs) { g_pFs = pFs; }

void WatchMoves(MoveWatcher pfnWatcher) { g_pfnWatcher = pfnWatcher; }

void TellMoveWatcher(const char* szOld, const char* szNew) {
  if (g_pfnWatcher) g_pfnWatcher(szOld, szNew);
}

// ---- Seams for tests -------------------------------------------------------

void InjectFaultForTests(TestFault eFault, const char* szName) {
  g_eFault = eFault;
  g_szFaultName = szName;
  SystemRefuseNoReplaceFlag(eFault == FAULT_NO_REPLACE_FLAG_REFUSED);
}

TestFault ActiveFault() { return g_eFault; }

bool FaultHits(TestFault eFault, const char* szName) { return g_eFault == eFault && g_szFaultName == szName; }
