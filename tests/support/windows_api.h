// <windows.h> as the tests take it: lean, and without the min and max
// macros, which would break the standard library's.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ may have set it
#define NOMINMAX
#endif
#include <windows.h>
#endif
