#include "run/release_doc.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "run/error_log.h"
#include "services/file_copy.h"

namespace {

const char* const TEMP_FILE = "xtempx.txt";
const char* const RELEASE_LINE = "                                   release 2.0\n";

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

// Writes the document with its fifth line replaced into the temporary file.
// False unless every line was read and the temporary file was written whole.
bool WriteUpdatedCopy(const char* szDocument) {
  std::ifstream fin;
  std::ofstream fout;
  if (!OpenTextInput(fin, szDocument) || !OpenTextOutput(fout, TEMP_FILE)) return false;
  std::string szLine;
  for (int i = 0; i < 4; ++i) {
    ReadWholeLine(fin, szLine);
    fout << szLine << '\n';
  }
  ReadWholeLine(fin, szLine);
  fout << RELEASE_LINE;
  while (ReadWholeLine(fin, szLine)) fout << szLine << '\n';
  bool bReadAll = fin.eof() && !fin.bad();
  fout.close();
  return bReadAll && !fout.fail();
}

void ReportFailure(const char* szDocument, const char* szWhere) {
  std::cout << "\nThe release document " << szDocument << " could not be rewritten; " << szWhere << "\n";
  RecordError(foutErrorFile, "Release document not rewritten", szDocument, iError_Count);
}

}  // namespace

bool UpdateReleaseDocument(char* szPath, slash_type eSlash) {
  std::strcpy(szPath, ".\\DOCUMENTS\\QX_SIDS.TXT");
  SlashMaster(szPath, eSlash);
  if (!FindPath(szPath, eSlash)) return true;
  if (GetEntryKind(szPath) != ENTRY_FILE) {
    ReportFailure(szPath, "it is not a regular file.");
    return false;
  }
  int iMode = GetFileMode(szPath);
  // The document goes only once its whole text is safe in the temporary file.
  if (!WriteUpdatedCopy(szPath)) {
    RemoveFile(TEMP_FILE);
    ReportFailure(szPath, "it was left as it was.");
    return false;
  }
  if (!RemoveFile(szPath)) {
    RemoveFile(TEMP_FILE);
    ReportFailure(szPath, "it was left as it was.");
    return false;
  }
  if (FileCopy(TEMP_FILE, szPath) != 0) {
    ReportFailure(szPath, "its text is in xtempx.txt.");
    return false;
  }
  if (iMode >= 0) SetFileMode(szPath, iMode);
  RemoveFile(TEMP_FILE);
  return true;
}
