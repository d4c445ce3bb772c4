#include "run/release_doc.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "services/error_log.h"
#include "services/file_copy.h"

namespace {

const char* const TEMP_FILE = "xtempx.txt";

// Reads one whole line, however long, without its line end. False at the end
// of the input when nothing was left to read.
bool ReadWholeLine(std::istream& fin, std::string& strLine) {
  strLine.clear();
  char szChunk[BUFF_LEN];
  for (;;) {
    szChunk[0] = '\0';
    fin.getline(szChunk, BUFF_LEN, '\n');
    // Counted, not measured: a NUL byte in the line must not end it.
    std::streamsize iStored = fin.gcount();
    bool bDelimiter = !fin.fail() && !fin.eof() && iStored > 0;
    if (bDelimiter) --iStored;
    strLine.append(szChunk, static_cast<std::size_t>(iStored));
    bool bCut = fin.fail() && !fin.eof() && iStored == BUFF_LEN - 1;
    if (!bCut) break;
    fin.clear();  // the rest of this line follows
  }
  if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
  return !(fin.fail() && strLine.empty());
}

void ReportFailure(const char* szDocument, const std::string& strWhy) {
  std::cout << "\nThe release document " << szDocument << " could not be rewritten; " << strWhy << "\n";
  RecordError(ErrorLog(), "Release document not rewritten", szDocument, iError_Count);
}

// True when the document's directory is there but is a link, which the
// lookup of the document does not pass through.
bool DirectoryIsALink(slash_type eSlash) {
  char szDir[BUFF_LEN] = ".\\DOCUMENTS";
  SlashMaster(szDir, eSlash);
  return FindPath(szDir, eSlash) && GetEntryKind(szDir) == ENTRY_OTHER;
}

}  // namespace

const char* const RELEASE_2_0_LINE = "                                   release 2.0";

std::string WithFifthLine(const std::string& strDocument, const std::string& strFifth, std::string& strOldLine) {
  std::istringstream fin(strDocument);
  std::string strText;
  std::string strLine;
  for (int i = 0; i < 4; ++i) {
    ReadWholeLine(fin, strLine);
    strText += strLine + '\n';
  }
  ReadWholeLine(fin, strOldLine);
  strText += strFifth + '\n';
  while (ReadWholeLine(fin, strLine)) strText += strLine + '\n';
  return strText;
}

bool ReplaceDocumentText(const char* szDocument, const std::string& strText, std::string& strWhy) {
  // Whole at once: at every instant the document holds its old text or its new one.
  return ReplaceTextFile(szDocument, TEMP_FILE, strText, strWhy);
}

bool UpdateReleaseDocument(char* szPath, slash_type eSlash, DocumentLineWatcher* pWatcher) {
  std::strcpy(szPath, ".\\DOCUMENTS\\QX_SIDS.TXT");
  SlashMaster(szPath, eSlash);
  std::string strWhyNotFound;
  if (!FindPath(szPath, eSlash, &strWhyNotFound)) {
    if (!strWhyNotFound.empty()) {
      ReportFailure(szPath, "it could not be looked for (" + strWhyNotFound + ").");
      return false;
    }
    if (!DirectoryIsALink(eSlash)) return true;
    ReportFailure(szPath, "its directory is a symbolic link, which is never written through.");
    return false;
  }
  if (GetEntryKind(szPath) != ENTRY_FILE) {
    ReportFailure(szPath, "it is not a regular file.");
    return false;
  }
  std::string strDocument;
  if (!ReadWholeFile(szPath, strDocument)) {
    ReportFailure(szPath, "it could not be read.");
    return false;
  }
  std::string strOldLine;
  std::string strText = WithFifthLine(strDocument, RELEASE_2_0_LINE, strOldLine);
  if (pWatcher && !pWatcher->AboutToReplace(szPath, strOldLine.c_str())) return false;
  std::string strWhy;
  if (!ReplaceDocumentText(szPath, strText, strWhy)) {
    if (pWatcher) pWatcher->NotReplaced(szPath);
    ReportFailure(szPath, "it was left as it was (" + strWhy + ").");
    return false;
  }
  std::cout << szPath << '\n';
  return true;
}
