// Rewrites the version line of the release document.
#pragma once

#include "services/path_utils.h"

#include <string>

// The fifth line of the document of release 2.0.
extern const char* const RELEASE_2_0_LINE;

// The document's lines, each ended by a line feed, with szFifth as the fifth
// line (missing lines before it are empty ones); szOldLine receives the one
// it replaces.
std::string WithFifthLine(const std::string& szDocument, const std::string& szFifth, std::string& szOldLine);

// Gives the document this text through the temporary file xtempx.txt.
bool ReplaceDocumentText(const char* szDocument, const std::string& szText, std::string& szWhy);

// Who is told of the document's fifth line just before it is replaced.
using DocumentLineWatcher = void (*)(const char* szDocument, const char* szOldLine);

// The document's fifth line becomes the release 2.0 line; its path is
// printed once the new text is in place. Returns false when the document was
// found but could not be rewritten; it is then as it was, and the failure is
// on the console and in the error log.
bool UpdateReleaseDocument(char* szPath, slash_type eSlash, DocumentLineWatcher pfnWatcher = nullptr);
