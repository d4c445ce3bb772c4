// The file system in use, as every operation of the layer meets it: which
// one it is, its rename that never replaces, and who watches its moves.

#include "platform/layer.h"

#include <cerrno>

#include "platform/platform.h"

namespace {

FileSystem* g_pFs = nullptr;
MoveWatcher* g_pWatcher = nullptr;

}  // namespace

FileSystem& Fs() { return g_pFs ? *g_pFs : DiskFileSystem(); }

void UseFileSystem(FileSystem* pFs) { g_pFs = pFs; }

std::error_code RenameWithoutReplacing(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                       const char* szTo) {
  std::error_code error = Fs().RenameNoReplace(from, szFrom, to, szTo);
  if (error != std::errc::invalid_argument && error != std::errc::function_not_supported) return error;
  // Some file systems (FUSE ones among them) refuse the flag.
  if (Fs().KindOf(to, szTo) != NODE_MISSING) return ErrnoError(EEXIST);
  return Fs().Rename(from, szFrom, to, szTo);
}

void WatchMoves(MoveWatcher* pWatcher) { g_pWatcher = pWatcher; }

bool TellMoveAhead(const char* szOld, const char* szNew) {
  return !g_pWatcher || g_pWatcher->AboutToMove(szOld, szNew);
}

void TellMoveFailed(const char* szOld, const char* szNew) {
  if (g_pWatcher) g_pWatcher->MoveFailed(szOld, szNew);
}
