#pragma once

#include <windows.h>

// Common ground of Tempora.dll's public headers: the export macro.
//
// Tempora's own sources are built with TEMPORA_BUILD and export the classes; hosts, the
// executive and tests of other modules import them.
#if defined(TEMPORA_BUILD)
#define TEMPORA_API __declspec(dllexport)
#else
#define TEMPORA_API __declspec(dllimport)
#endif
