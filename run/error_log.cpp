#include "run/error_log.h"

std::ofstream foutErrorFile;
int iError_Count = 0;

void RecordError(std::ofstream& fout, const char* szMessage, const char* szDetail, int& iCount) {
  fout << szMessage << " : " << szDetail << '\n' << std::flush;  // a killed run keeps what it found
  ++iCount;
}
