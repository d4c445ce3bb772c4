// ASCII letter case, the only one the converter knows: bytes from 0x80 up
// are no letters and stay as they are.
#pragma once

char AsciiUpper(char c);
char AsciiLower(char c);
