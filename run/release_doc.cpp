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
bool ReadWholeLine(std::istream& fin, std::string& szLine) {
  szLine.clear();
  char szChunk[BUFF_LEN];
  for (;;) {
    szChunk[0] = '\0';
    fin.getline(szChunk, BUFF_LEN, '\n');
    // Counted, not measured: a NUL byte in the line must not end it.
    std::streamsize iStored = fin.gcount();
    bool bDelimiter = !fin.fail() && !fin.eof() && iStored > 0;
    if (bDelimiter) --iStored;
    szLine.append(szChunk, static_cast<std::size_t>(iStored));
    bool bCut = fin.fail() && !fin.eof() && iStored == BUFF_LEN - 1;
    if (!bCut) break;
    fin.clear();  // the rest of this line follows
  }
  if (!szLine.empty() && szLine.back() == '\r') szLine.pop_back();
  return !(fin.fail() && szLine.empty());
}

void ReportFailure(const char* szDocument, const std::string& szWhy) {
  std::cout << "\nThe release document " << szDocument << " could not be rewritten; " << szWhy << "\n";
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

std::string WithFifthLine(const std::string& szDocument, const std::string& szFifth, std::string& szOldLine) {
  std::istringstream fin(szDocument);
  std::string szText;
  std::string szLine;
  for (int i = 0; i < 4; ++i) {
    ReadWholeLine(fin, szLine);
    szText += szLine + '\n';
  }
  ReadWholeLine(fin, szOldLine);
  szText += szFifth + '\n';
  while (ReadWholeLine(fin, szLine)) szText += szLine + '\n';
  return szText;
}

bool ReplaceDocumentText(const char* szDocument, const std::string& szText, std::string& szWhy) {
  // Whole at once: at every instant the document holds its old text or its new one.
  return ReplaceTextFile(szDocument, TEMP_FILE, szText, szWhy);
}

bool UpdateReleaseDocument(char* szPath, slash_type eSlash, DocumentLineWatcher* pWatcher) {
  std::strcpy(szPath, ".\\DOCUMENTS\\QX_SIDS.TXT");
  SlashMaster(szPath, eSlash);
  std::string szWhyNotFound;
  if (!FindPath(szPath, eSlash, &szWhyNotFound)) {
    if (!szWhyNotFound.empty()) {
      ReportFailure(szPath, "it could not be looked for (" + szWhyNotFound + ").");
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
  std::string szDocument;
  if (!ReadWholeFile(szPath, szDocument)) {
    ReportFailure(szPath, "it could not be read.");
    return false;
  }
  std::string szOldLine;
  std::string szText = WithFifthLine(szDocument, RELEASE_2_0_LINE, szOldLine);
  if (pWatcher && !pWatcher->AboutToReplace(szPath, szOldLine.c_str())) return false;
  std::string szWhy;
  if (!ReplaceDocumentText(szPath, szText, szWhy)) {
    if (pWatcher) pWatcher->NotReplaced(szPath);
    ReportFailure(szPath, "it was left as it was (" + szWhy + ").");
    return false;
  }
  std::cout << szPath << '\n';
  return true;
}
