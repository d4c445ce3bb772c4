// Copy of a file into a newly created one, and the fallback path of that
// copy. A run no longer calls FileCopy: its moves are renames, which copy no
// byte. It stays, tested, as the copy that the converter was designed with;
// the move still takes its fallback path from AppendSourceToDest.
#pragma once

// Characters of the target path that FileCopy holds, terminator included.
constexpr int COPY_TARGET_LEN = 512;
// Bytes moved by one read and one write.
constexpr int COPY_BLOCK_LEN = 4096;

// Copies the source into a file created exclusively at the target, or, when
// that cannot be created, at the target joined with the source's base name.
// A complete copy gets the source's permission bits and modification time and
// its path is printed; an incomplete one is removed again.
// 0 when the whole file was copied; any other value is a failure:
// 1 the source could not be opened, 2 no target could be created,
// -1 a read failed or the copy could not be closed, 1..4096 a write stored
// less than that block.
int FileCopy(const char* szSource, const char* szDest);

// Joins the target and the source's base name with one separator into szOut
// (iOutSize characters). False, with szOut empty, when the result does not fit.
bool AppendSourceToDest(const char* szSource, const char* szDest, char* szOut, int iOutSize);
