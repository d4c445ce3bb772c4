// Rewrites the version line of the release document.
#pragma once

#include <string>
#include <system_error>

#include "services/error_log.h"

// The fifth line of the document of release 2.0.
extern const char* const RELEASE_2_0_LINE;
// The temporary file in the main directory through which the document is rewritten.
extern const char* const DOCUMENT_TEMP_FILE;

// The document's lines, each ended by a line feed, with strFifth as the fifth
// line (missing lines before it are empty ones); strOldLine receives the one
// it replaces.
std::string WithFifthLine(const std::string& strDocument, const std::string& strFifth, std::string& strOldLine);

// Gives the document this text through DOCUMENT_TEMP_FILE.
std::error_code ReplaceDocumentText(const char* szDocument, const std::string& strText);
// What a line says of the error of ReplaceDocumentText.
std::string WhyNotReplaced(const std::error_code& error);

// Who is told of the document's fifth line just before it is replaced, so
// that a record of it can come first, and again when it was not replaced.
class DocumentLineWatcher {
 public:
  virtual ~DocumentLineWatcher() = default;
  // False: the document must not be replaced.
  virtual bool AboutToReplace(const char* szDocument, const char* szOldLine) = 0;
  virtual void NotReplaced(const char* szDocument) = 0;
};

// The document's fifth line becomes the release 2.0 line; its path is
// printed once the new text is in place. Returns false when the document was
// found but could not be rewritten; it is then as it was, and the failure is
// on the console and in the log. A watcher that refuses leaves it as it
// was too, without a word: whoever refused says why.
bool UpdateReleaseDocument(ErrorLog& log, DocumentLineWatcher* pWatcher = nullptr);
