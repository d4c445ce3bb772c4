// yrma_2: upgrades an installed release 1.6 of the collection to release 2.0
// in place, from the collection's main directory.

#include <cstring>
#include <ctime>
#include <iostream>

#include "platform/platform.h"
#include "renaming/collection_walk.h"
#include "run/dialogue.h"
#include "run/dir_rename.h"
#include "services/error_log.h"
#include "run/release_doc.h"
#include "services/path_utils.h"

int main() {
  char cAnswer = '\0';
  char szPath[BUFF_LEN];
  char szStartDir[BUFF_LEN];

  PrintIntroduction();
  if (!ConfirmStart(cAnswer)) return 0;
  slash_type eSlash = RUN_SLASH;
  if (!PassStartUpChecks(szPath, szStartDir, eSlash, cAnswer)) return 0;

  std::time_t tStart = std::time(nullptr);
  OpenTextOutput(foutErrorFile, "yrma_2.err");
  RenameDirectories(eSlash);
  std::strcpy(szPath, szStartDir);
  TraversePath(szPath);
  // The log stays open through the document update, whose failure it records too.
  UpdateReleaseDocument(szPath, eSlash);
  foutErrorFile.close();
  std::time_t tEnd = std::time(nullptr);

  if (iError_Count < 1) RemoveFile("yrma_2.err");
  PrintSummary(std::difftime(tEnd, tStart), iError_Count);
  return 0;
}
