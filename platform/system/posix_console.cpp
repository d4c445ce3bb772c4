// The command line and the console on POSIX systems: both speak the bytes
// the converter speaks, so nothing needs converting.

#include "platform/platform.h"

void PrepareConsole() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> vArguments;
  for (int i = 1; i < argc; ++i) vArguments.emplace_back(argv[i]);
  return vArguments;
}
