// The move of a file where a rename cannot do it: a copy to the other file
// system, put in place only once it is whole.

#include "platform/copy_across.h"

#include <cerrno>
#include <cstdio>

#include "platform/layer.h"

namespace {

// The second file is closed even when the first close fails; the first
// failure, if any.
std::error_code CloseBoth(int iSource, int iTarget) {
  std::error_code source = Fs().Close(iSource);
  std::error_code target = Fs().Close(iTarget);
  return source ? source : target;
}

// The system's reason when a read or a write fails; a write that stores
// less than it was given is ENOSPC.
std::error_code CopyData(int iSource, int iTarget) {
  char acBlock[64 * 1024];
  for (;;) {
    std::size_t uRead;
    std::error_code error = Fs().Read(iSource, acBlock, sizeof acBlock, uRead);
    if (error || uRead == 0) return error;
    std::size_t uWritten;
    error = Fs().Write(iTarget, acBlock, uRead, uWritten);
    if (error) return error;
    if (uWritten != uRead) return ErrnoError(ENOSPC);
  }
}

// A hidden temporary file of the first name that is free: another program's
// may lie there.
std::error_code CreateTemporary(const DirHandle& dir, char* szTemp, std::size_t uSize, int& iFile) {
  std::error_code error = ErrnoError(EEXIST);
  for (int i = 0; i < 1000 && error == std::errc::file_exists; ++i) {
    std::snprintf(szTemp, uSize, ".yrma_2-%d.tmp", i);
    error = Fs().CreateExclusive(dir, szTemp, true, iFile);
  }
  return error;
}

// The error of a name that no longer holds the file that was copied: another
// program moved that file away and put another one in its place.
class SwappedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "yrma_2 swap"; }
  std::string message(int iCode) const override {
    return iCode == LEFT_ASIDE ? "another file took its name while it was copied; that file is left under a hidden "
                                 "name beside it, and the copy stays"
                               : "another file took its name while it was copied; both are left as they are";
  }
  static constexpr int BOTH_LEFT = 1;  // no code is 0: that would be no error
  static constexpr int LEFT_ASIDE = 2;
};

std::error_code Swapped(bool bLeftAside) {
  static const SwappedCategory category;
  return std::error_code(bLeftAside ? SwappedCategory::LEFT_ASIDE : SwappedCategory::BOTH_LEFT, category);
}

// The source set aside under a hidden name of its directory that no other
// program uses, so that what is checked there is what is removed.
std::error_code SetAside(const DirHandle& dir, const char* szName, char* szAside, std::size_t uSize) {
  std::error_code error = ErrnoError(EEXIST);
  // The rename never replaces: a name that is taken only sends it on to the next.
  for (int i = 0; i < 1000 && error == std::errc::file_exists; ++i) {
    std::snprintf(szAside, uSize, ".yrma_2-%d.old", i);
    error = RenameWithoutReplacing(dir, szName, dir, szAside);
  }
  return error;
}

// Removes the source once the copy is in place, and only the very file that
// was copied: one that took its name meanwhile stays where it is found.
// bKeepCopy says whether the copy must stay: it does unless the source is
// whole under its old name again.
std::error_code RemoveCopiedSource(const DirHandle& dir, const char* szName, const FileId& copied, bool& bKeepCopy) {
  char szAside[32];
  FileId now;
  bKeepCopy = true;
  if (SetAside(dir, szName, szAside, sizeof szAside)) {
    // Where it cannot be set aside, it is looked at just before it goes.
    std::error_code error = Fs().IdOfEntry(dir, szName, now);
    if (error) return error;  // gone: the copy may be the only one left
    if (now != copied) return Swapped(false);
    error = Fs().Remove(dir, szName);
    bKeepCopy = !error;
    return error;
  }
  std::error_code error = Fs().IdOfEntry(dir, szAside, now);
  if (!error && now == copied) {
    error = Fs().Remove(dir, szAside);
    if (!error) return {};
  }
  // The file gets its name back: the copied one when it could not be
  // removed, any other because it is none of the run's.
  bool bBack = !RenameWithoutReplacing(dir, szAside, dir, szName);
  if (error) {
    bKeepCopy = !bBack;
    return error;
  }
  return Swapped(!bBack);
}

}  // namespace

std::error_code CopyAcross(const DirHandle& fromDir, const char* szFrom, const DirHandle& toDir, const char* szTo) {
  char szTemp[32];
  int iTarget;
  std::error_code error = CreateTemporary(toDir, szTemp, sizeof szTemp, iTarget);
  if (error) return error;
  int iSource;
  error = Fs().OpenRead(fromDir, szFrom, iSource);
  if (error) {
    Fs().Close(iTarget);
    Fs().Remove(toDir, szTemp);
    return error;
  }
  FileId copied;
  error = Fs().IdOfOpen(iSource, copied);
  if (!error) error = CopyData(iSource, iTarget);
  if (!error) error = Fs().CopyAttributes(iSource, iTarget);
  if (!error) error = Fs().Sync(iTarget);
  std::error_code closing = CloseBoth(iSource, iTarget);
  if (!error) error = closing;
  if (!error) error = RenameWithoutReplacing(toDir, szTemp, toDir, szTo);
  if (error) {
    Fs().Remove(toDir, szTemp);  // no part of a copy stays behind
    return error;
  }
  bool bKeepCopy = true;
  error = RemoveCopiedSource(fromDir, szFrom, copied, bKeepCopy);
  // The tune must not stay under both names: the complete copy goes again,
  // unless its old name no longer holds it.
  if (error && !bKeepCopy) Fs().Remove(toDir, szTo);
  return error;
}
