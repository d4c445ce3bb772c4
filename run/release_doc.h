// Rewrites the version line of the release document.
#pragma once

#include "services/path_utils.h"

// The document's fifth line becomes the release 2.0 line. Returns false
// when the document was found but could not be rewritten safely.
bool UpdateReleaseDocument(char* szPath, slash_type eSlash);
