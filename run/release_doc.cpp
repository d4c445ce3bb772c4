#include "run/release_doc.h"

#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "services/text_file.h"

namespace {

void ReportFailure(const char* szDocument, const std::string& strWhy, ErrorLog& log) {
  std::cout << "\nThe release document " << szDocument << " could not be rewritten; " << strWhy << "\n";
  log.Record("Release document not rewritten", szDocument);
}

// True when the document's directory is there but is a link, which the
// lookup of the document does not pass through.
bool DirectoryIsALink() {
  char szDir[BUFF_LEN];
  EntryKind eKind;
  return FindBuiltInPath(".\\DOCUMENTS", szDir) && !GetEntryKind(szDir, eKind) && eKind == ENTRY_OTHER;
}

}  // namespace

const char* const RELEASE_2_0_LINE = "                                   release 2.0";
const char* const DOCUMENT_TEMP_FILE = "xtempx.txt";

std::string WithFifthLine(const std::string& strDocument, const std::string& strFifth, std::string& strOldLine) {
  std::vector<TextLine> vLines = SplitLines(strDocument);
  auto LineAt = [&vLines](std::size_t i) { return i < vLines.size() ? vLines[i].strText : std::string(); };
  std::string strText;
  // Lines that are missing are filled in empty: a document of two lines gets two empty ones, then
  // the new fifth. strOldLine is then empty as well.
  for (std::size_t i = 0; i < 4; ++i) strText += LineAt(i) + '\n';
  strOldLine = LineAt(4);
  strText += strFifth + '\n';
  for (std::size_t i = 5; i < vLines.size(); ++i) strText += vLines[i].strText + '\n';
  return strText;
}

std::error_code ReplaceDocumentText(const char* szDocument, const std::string& strText) {
  // Whole at once: at every instant the document holds its old text or its new one.
  return ReplaceTextFile(szDocument, DOCUMENT_TEMP_FILE, strText);
}

std::string WhyNotReplaced(const std::error_code& error) {
  if (error == TemporaryNotARegularFile()) return std::string(DOCUMENT_TEMP_FILE) + " is not a regular file";
  return error.message();
}

bool UpdateReleaseDocument(ErrorLog& log, DocumentLineWatcher* pWatcher) {
  char szPath[BUFF_LEN];
  std::error_code notFound;
  if (!FindBuiltInPath(".\\DOCUMENTS\\QX_SIDS.TXT", szPath, &notFound)) {
    if (notFound) {
      ReportFailure(szPath, "it could not be looked for (" + notFound.message() + ").", log);
      return false;
    }
    if (!DirectoryIsALink()) return true;
    ReportFailure(szPath, "its directory is a symbolic link, which is never written through.", log);
    return false;
  }
  EntryKind eKind;
  if (std::error_code error = GetEntryKind(szPath, eKind)) {
    ReportFailure(szPath, "it could not be looked at (" + error.message() + ").", log);
    return false;
  }
  if (eKind != ENTRY_FILE) {
    ReportFailure(szPath, "it is not a regular file.", log);
    return false;
  }
  std::string strDocument;
  if (std::error_code error = ReadWholeFile(szPath, strDocument)) {
    ReportFailure(szPath, "it could not be read (" + error.message() + ").", log);
    return false;
  }
  std::string strOldLine;
  std::string strText = WithFifthLine(strDocument, RELEASE_2_0_LINE, strOldLine);
  if (pWatcher && !pWatcher->AboutToReplace(szPath, strOldLine.c_str())) return false;
  if (std::error_code error = ReplaceDocumentText(szPath, strText)) {
    if (pWatcher) pWatcher->NotReplaced(szPath);
    ReportFailure(szPath, "it was left as it was (" + WhyNotReplaced(error) + ").", log);
    return false;
  }
  std::cout << szPath << '\n';
  return true;
}
