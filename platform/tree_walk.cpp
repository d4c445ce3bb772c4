// The walk of a tree, defined once for the walk and the reader ahead.

#include "platform/tree_walk.h"

bool WalkReaches(std::size_t uDirLength, std::size_t uNameLength, std::size_t uPathLimit) {
  return uDirLength + 1 + uNameLength < uPathLimit;
}

WalkStep WalkStepOf(EntryKind eKind) {
  switch (eKind) {
    case ENTRY_DIRECTORY: return WALK_INTO;
    case ENTRY_FILE: return WALK_OFFER;
    case ENTRY_MISSING:
    case ENTRY_OTHER: break;
  }
  return WALK_PAST;
}

EntryKind EntryKindOf(NodeKind eKind) {
  switch (eKind) {
    case NODE_DIR: return ENTRY_DIRECTORY;
    case NODE_FILE: return ENTRY_FILE;
    case NODE_MISSING:
    case NODE_UNKNOWN: return ENTRY_MISSING;
    case NODE_LINK:
    case NODE_OTHER: break;
  }
  return ENTRY_OTHER;
}
