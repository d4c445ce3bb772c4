// The moves of a map composed in the order done: where each path that they
// reached lies now. A directory's move takes every path below it along; a
// move recorded under a directory's new name applies to the paths written
// with its old one; an entry moved twice (caupen, Caupen_, Caupen) ends at
// its last name. Names are compared as the collection compares them: ASCII
// letter case is insignificant, bytes from 0x80 up are exact, and of two
// entries whose names differ only in case the very spelling wins, else the
// one the map met first.
//
// Built in one pass over the map; a look-up costs one hash probe per name of
// the path, whatever the size of the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// A path as its names, from the main directory down.
using PathNames = std::vector<std::string>;

class MoveTable {
 public:
  MoveTable();

  // The next move of the map: the entry at vOld (as the moves before left
  // the tree) now lies at vNew. False when it would put a directory inside
  // itself, which no run does: such a map is no map of a run.
  bool Add(const PathNames& vOld, const PathNames& vNew);

  struct Followed {
    std::size_t uNames = 0;  // how many names of the path, from uFrom on, the moves know
    PathNames vNow;          // where those names lead now
  };
  // Follows the names of vPath from uFrom on, as they were before every
  // move, as far as the moves know them. False when none of those names was
  // moved, itself or with a directory above it: the moves did not reach it.
  bool Follow(const PathNames& vPath, std::size_t uFrom, Followed& followed) const;

 private:
  static constexpr std::uint32_t TOP = 0;  // the main directory
  static constexpr std::uint32_t NONE = UINT32_MAX;

  struct Node {
    std::uint32_t uWasIn;  // the directory it lay in before every move
    std::uint32_t uIn;     // the directory it lies in now
    std::string strWas;    // its name before every move
    std::string strName;   // its name now
    bool bMoved;           // a move of the map took the entry itself
  };
  // The entries of each directory by their names in any letter case: the
  // key is made of the directory and the upper-cased name's hash, and each
  // candidate is compared by name.
  using Index = std::unordered_multimap<std::uint64_t, std::uint32_t>;

  static std::uint64_t KeyOf(std::uint32_t uDir, const std::string& strName);
  std::uint32_t Find(const Index& index, bool bNow, std::uint32_t uDir, const std::string& strName) const;
  void Leave(Index& index, std::uint32_t uDir, const std::string& strName, std::uint32_t uNode);
  // The entry of the first uCount names of the path as the tree lies now;
  // an entry no move has taken yet is added as it lies.
  std::uint32_t Reach(const PathNames& vNames, std::size_t uCount);
  bool IsWithin(std::uint32_t uDir, std::uint32_t uNode) const;
  PathNames PathNow(std::uint32_t uNode) const;

  std::vector<Node> vNodes_;
  Index was_;  // by the names before every move
  Index now_;  // by the names now
};
