// The converter's parts called inside the test process, as a run calls them.

#include "support/in_process.h"

#include <cstdio>
#include <iostream>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "services/error_log.h"
#include "services/path_utils.h"
#include "support/temp_tree.h"
#include "support/texts.h"

ScopedErrorLog::ScopedErrorLog() {
  iError_Count = 0;
  OpenTextOutput(foutErrorFile, "yrma_2.err");
}

ScopedErrorLog::~ScopedErrorLog() {
  foutErrorFile.close();
  foutErrorFile.clear();
  iError_Count = 0;
}

std::string ScopedErrorLog::Text() const { return ReadFile("yrma_2.err"); }

RenameOutcome RenameAsTheWalkDoes(const std::string& posixStylePath) {
  char szPath[BUFF_LEN];
  std::snprintf(szPath, sizeof szPath, "%s", P(posixStylePath).c_str());
  CoutCapture capture;
  CoutCapture errors(std::cerr);
  int iResult = Change_SID_Filename(szPath);
  return {iResult, szPath, capture.Text(), errors.Text()};
}
