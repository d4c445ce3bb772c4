// Inside the platform layer: the kinds of entries as the walk of a tree
// meets them, for the reader that follows it.
#pragma once

#include "platform/file_system.h"
#include "platform/platform.h"

// What GetEntryKind says of an entry of this kind.
EntryKind EntryKindOf(NodeKind eKind);
