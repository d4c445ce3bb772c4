#include "services/move_table.h"

#include <algorithm>

#include "platform/names.h"

MoveTable::MoveTable() { vNodes_.push_back({TOP, TOP, "", "", false}); }

std::uint64_t MoveTable::KeyOf(std::uint32_t uDir, const std::string& strName) {
  // The name's hash in any letter case, the directory mixed in.
  return HashNoCase(strName.data(), strName.size()) ^ (static_cast<std::uint64_t>(uDir) * 0x9E3779B97F4A7C15ULL);
}

std::uint32_t MoveTable::Find(const Index& index, bool bNow, std::uint32_t uDir, const std::string& strName) const {
  // The very spelling first, else another letter case; of several, the one
  // the map met first (the multimap's order within a key is unspecified).
  std::uint32_t uExact = NONE;
  std::uint32_t uFirst = NONE;
  auto range = index.equal_range(KeyOf(uDir, strName));
  for (auto it = range.first; it != range.second; ++it) {
    const Node& node = vNodes_[it->second];
    const std::string& strHas = bNow ? node.strName : node.strWas;
    if ((bNow ? node.uIn : node.uWasIn) != uDir || strHas.size() != strName.size()) continue;
    if (strHas == strName) uExact = std::min(uExact, it->second);
    if (EqualNoCase(strHas.c_str(), strName.c_str(), strName.size())) uFirst = std::min(uFirst, it->second);
  }
  return uExact != NONE ? uExact : uFirst;
}

void MoveTable::Leave(Index& index, std::uint32_t uDir, const std::string& strName, std::uint32_t uNode) {
  auto range = index.equal_range(KeyOf(uDir, strName));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == uNode) {
      index.erase(it);
      return;
    }
  }
}

std::uint32_t MoveTable::Reach(const PathNames& vNames, std::size_t uCount) {
  std::uint32_t uDir = TOP;
  for (std::size_t i = 0; i < uCount; ++i) {
    std::uint32_t uNode = Find(now_, true, uDir, vNames[i]);
    if (uNode == NONE) {
      // Not moved yet, so it lies where it always lay, under its own name.
      uNode = static_cast<std::uint32_t>(vNodes_.size());
      vNodes_.push_back({uDir, uDir, vNames[i], vNames[i], false});
      was_.emplace(KeyOf(uDir, vNames[i]), uNode);
      now_.emplace(KeyOf(uDir, vNames[i]), uNode);
    }
    uDir = uNode;
  }
  return uDir;
}

bool MoveTable::IsWithin(std::uint32_t uDir, std::uint32_t uNode) const {
  for (std::uint32_t u = uDir;; u = vNodes_[u].uIn) {
    if (u == uNode) return true;
    if (u == TOP) return false;
  }
}

bool MoveTable::Add(const PathNames& vOld, const PathNames& vNew) {
  if (vOld.empty() || vNew.empty()) return false;
  std::uint32_t uNode = Reach(vOld, vOld.size());
  std::uint32_t uDir = Reach(vNew, vNew.size() - 1);
  if (IsWithin(uDir, uNode)) return false;
  Node& node = vNodes_[uNode];
  Leave(now_, node.uIn, node.strName, uNode);
  node.uIn = uDir;
  node.strName = vNew.back();
  node.bMoved = true;
  now_.emplace(KeyOf(uDir, node.strName), uNode);
  return true;
}

PathNames MoveTable::PathNow(std::uint32_t uNode) const {
  PathNames vNames;
  for (std::uint32_t u = uNode; u != TOP; u = vNodes_[u].uIn) vNames.push_back(vNodes_[u].strName);
  std::reverse(vNames.begin(), vNames.end());
  return vNames;
}

bool MoveTable::Follow(const PathNames& vPath, std::size_t uFrom, Followed& followed) const {
  std::uint32_t uNode = TOP;
  bool bReached = false;
  std::size_t i = uFrom;
  for (; i < vPath.size(); ++i) {
    std::uint32_t uNext = Find(was_, false, uNode, vPath[i]);
    if (uNext == NONE) break;
    uNode = uNext;
    bReached = bReached || vNodes_[uNode].bMoved;
  }
  if (!bReached) return false;
  followed.uNames = i - uFrom;
  followed.vNow = PathNow(uNode);
  return true;
}
