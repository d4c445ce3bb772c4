// Turns a tune title into the base name of its new file.
#pragma once

// Characters of the title field of a SID header.
constexpr int TITLE_LEN = 32;
// Longest base name, extension not counted.
constexpr int BASE_NAME_MAX = 27;
// Size of the buffer that receives a base name while it is built.
constexpr int BASE_NAME_BUFF = 128;

// True when the title gives a base name, which is then in szBaseName (128 chars).
// The title may be changed in place.
bool Convert_Title_To_Base_Name(char* szTitle, char* szBaseName);

// Appends the two-letter spelling of one of twelve ISO 8859-1 letters at
// szBaseName[*piCount]; returns 1 and advances the count, or 0 and writes nothing.
int Convert_Non_English_Char(char* szBaseName, int* piCount, unsigned char ucChar);
