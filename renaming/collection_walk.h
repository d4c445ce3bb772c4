// The file pass: every file below a directory, depth first.
#pragma once

// Walks the tree below the path, extending and cutting back the buffer
// (BUFF_LEN characters) in place; records failures in the error log.
void TraversePath(char* szPath);
