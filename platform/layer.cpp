// The layer's memory and its one owner, and the file system in use as every
// operation of the layer meets it: which one it is, its rename that never
// replaces, and who watches its moves.

#include "platform/layer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// The one owner: the memory made last that still lives. Each one points to
// the one before, which works again once it ends.
LayerState* g_pMemory = nullptr;

}  // namespace

LayerState::~LayerState() {
  EndReader(reader);
  CloseEveryListing(listings);
  // A reader's thread blocked in a read still goes through the preview; the process ends soon.
  if (reader.bLeftBehind) pOwnFs.release();
}

LayerState& Memory() {
  if (!g_pMemory) {
    // A caller that made none would share what others left: never silently.
    std::fputs("yrma_2: the platform layer was used without its memory\n", stderr);
    std::abort();
  }
  return *g_pMemory;
}

LayerMemory::LayerMemory() : pState_(std::make_unique<LayerState>()), pOuter_(g_pMemory) { g_pMemory = pState_.get(); }

LayerMemory::~LayerMemory() {
  pState_.reset();  // while it works: its listings close through its own file system
  g_pMemory = pOuter_;
}

FileSystem& Fs() {
  FileSystem* pFs = g_pMemory ? g_pMemory->pFs : nullptr;
  return pFs ? *pFs : DiskFileSystem();
}

void UseFileSystem(FileSystem* pFs) { Memory().pFs = pFs; }

std::error_code RenameWithoutReplacing(const DirHandle& from, const char* szFrom, const DirHandle& to,
                                       const char* szTo) {
  std::error_code error = Fs().RenameNoReplace(from, szFrom, to, szTo);
  if (error != std::errc::invalid_argument && error != std::errc::function_not_supported) return error;
  // Some file systems (FUSE ones among them) refuse the flag.
  NodeKind eTarget;
  if (std::error_code kindError = Fs().KindOf(to, szTo, eTarget)) return kindError;
  if (eTarget != NODE_MISSING) return ErrnoError(EEXIST);
  return Fs().Rename(from, szFrom, to, szTo);
}

void WatchMoves(MoveWatcher* pWatcher) { Memory().pWatcher = pWatcher; }

bool TellMoveAhead(const char* szOld, const char* szNew) {
  MoveWatcher* pWatcher = Memory().pWatcher;
  return !pWatcher || pWatcher->AboutToMove(szOld, szNew);
}

void TellMoveFailed(const char* szOld, const char* szNew) {
  if (MoveWatcher* pWatcher = Memory().pWatcher) pWatcher->MoveFailed(szOld, szNew);
}
