// Inside the platform layer: the start of a file opened for reading is read
// ahead (read_ahead.cpp also holds ReadFileBytes, SkipFileBytes and CloseFile).
#pragma once

void StartReadAhead(int iFile);
