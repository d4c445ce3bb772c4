#include "services/list_relink.h"

#include "platform/names.h"

namespace {

// The path from the main directory that the names give, as the layer takes it.
std::string FromMainDirectory(const PathNames& vNames) {
  std::string strPath = ".";
  for (const std::string& strName : vNames) {
    strPath += PLATFORM_SEPARATOR;
    strPath += strName;
  }
  return strPath;
}

// Whether a tail of the path names an entry as it is written: a path that
// needs no move, such as one written after the conversion.
bool NamesAnEntry(const WrittenPath& path, const EntryTest& isEntry) {
  for (std::size_t uFrom = path.uFirstName; uFrom < path.vNames.size(); ++uFrom) {
    PathNames vTail(path.vNames.begin() + static_cast<std::ptrdiff_t>(uFrom), path.vNames.end());
    if (isEntry(FromMainDirectory(vTail))) return true;
  }
  return false;
}

// What became of one path of a list.
enum PathOutcome { PATH_KEPT, PATH_RENAMED, PATH_MISSING, PATH_UNREACHED };

// The new text of a path, tried on its tails from the longest down: the
// first whose new form names an entry.
PathOutcome Relinked(const std::string& strPath, const MoveTable& table, const EntryTest& isEntry,
                     std::string& strNew) {
  WrittenPath path = TakeApart(strPath);
  bool bReached = false;
  for (std::size_t uFrom = path.uFirstName; uFrom < path.vNames.size(); ++uFrom) {
    MoveTable::Followed followed;
    if (!table.Follow(path.vNames, uFrom, followed)) continue;
    bReached = true;
    PathNames vNames = followed.vNow;
    vNames.insert(vNames.end(), path.vNames.begin() + static_cast<std::ptrdiff_t>(uFrom + followed.uNames),
                  path.vNames.end());
    if (!isEntry(FromMainDirectory(vNames))) continue;
    strNew = WithNames(strPath, path, uFrom, followed.uNames, followed.vNow);
    return strNew == strPath ? PATH_KEPT : PATH_RENAMED;
  }
  // A path that names an entry as it is written needs nothing, whatever the map says.
  if (!bReached && !LooksLikeATune(path)) return PATH_KEPT;
  if (NamesAnEntry(path, isEntry)) return PATH_KEPT;
  return bReached ? PATH_MISSING : PATH_UNREACHED;
}

}  // namespace

RelinkedList RelinkList(const std::string& strBytes, ListFormat eFormat, const MoveTable& table,
                        const EntryTest& isEntry) {
  RelinkedList list;
  std::size_t uCopied = 0;
  for (const TextSpan& span : PathsInList(strBytes, eFormat)) {
    std::string strPath = strBytes.substr(span.uStart, span.uLength);
    std::string strNew;
    switch (Relinked(strPath, table, isEntry, strNew)) {
      case PATH_KEPT: continue;
      case PATH_MISSING:
        ++list.iNotFound;
        list.vLeft.push_back({PATH_NOT_FOUND, strPath});
        continue;
      case PATH_UNREACHED:
        ++list.iNotInMap;
        list.vLeft.push_back({PATH_NOT_IN_MAP, strPath});
        continue;
      case PATH_RENAMED: break;
    }
    list.strText.append(strBytes, uCopied, span.uStart - uCopied);
    list.strText += strNew;
    uCopied = span.End();
    list.vChanges.push_back({strPath, strNew});
  }
  list.strText.append(strBytes, uCopied, std::string::npos);
  return list;
}
