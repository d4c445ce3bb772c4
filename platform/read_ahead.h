// Inside the platform layer: what a reader that runs ahead of the walk hands
// over. It lists the directories in the walk's order and reads the start of
// each regular file; the walk's listing of a directory adopts what it
// listed, and a read of a file's start takes what it read. Everything that
// decides or changes anything stays with the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "platform/listing.h"

enum AheadOutcome {
  AHEAD_NONE,        // not prepared: the caller does it itself
  AHEAD_LISTED,      // the listing holds the directory's handle and entries
  AHEAD_NOT_OPENED,  // the directory could not be opened: error says why
  AHEAD_NOT_READ,    // it could not be read whole: error says why
};

// The directory of this path, when it is the next one the reader listed:
// its handle, entries and unreadable names go into the listing, which then
// keeps the reader's results for its files. Anything else, and the reader
// stops: it guessed the walk's way wrong, and the walk goes on by itself.
AheadOutcome TakeListingAhead(const char* szPath, DirListing& listing, std::error_code& error);

// The start of the file of the listing's entry as the reader found it
// (opened, read once, closed): true, with bOpened, lRead the count of bytes
// or -1, and error why it could not be opened or read, when it tried it;
// false when it did not, and the caller opens and reads.
bool TakeFileAhead(DirListing& listing, std::uint32_t uEntry, void* pBuffer, std::size_t uCount, bool& bOpened,
                   long& lRead, std::error_code& error);

// True once an interrupted run stopped a reader whose threads were still
// blocked in the system: what they read through must outlive them.
bool ReadAheadLeftBehind();
