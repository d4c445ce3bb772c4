#include "services/error_log.h"

TextOutputFile foutErrorFile;
int iError_Count = 0;

namespace {

std::ostream* g_pErrorLog = &foutErrorFile;

}  // namespace

std::ostream& ErrorLog() { return *g_pErrorLog; }

void KeepErrorLogIn(std::ostream& out) { g_pErrorLog = &out; }

void RecordError(std::ostream& fout, const char* szMessage, const char* szDetail, int& iCount) {
  fout << szMessage << " : " << szDetail << '\n' << std::flush;  // a killed run keeps what it found
  ++iCount;
}
