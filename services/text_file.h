// Reading text files: the whole of a file, and its lines. A line feed ends
// a line, and one carriage return before it is no part of the line, so that
// DOS text reads the same on every system.
#pragma once

#include <istream>
#include <string>
#include <system_error>
#include <vector>

// Reads the whole file without any translation; the cause when it cannot be read.
std::error_code ReadWholeFile(const char* szPath, std::string& strBytes);

// Reads one line and drops one carriage return at its end.
std::istream& getline_portable(std::istream& is, char* szBuffer, int iSize, char cDelim);

// Line iNumber (from 1) of the file as getline_portable reads it into
// szLine (iSize characters): cut at the size, and empty when a line before
// it was cut, when the file has no such line or cannot be read.
void ReadLineOfFile(const char* szPath, int iNumber, char* szLine, int iSize);

struct TextLine {
  std::string strText;  // without its line end
  bool bEnded;          // a line feed ended it
};

// Every line of the text, whatever its length or its bytes; what follows the
// last line feed is a line when it holds anything.
std::vector<TextLine> SplitLines(const std::string& strText);
