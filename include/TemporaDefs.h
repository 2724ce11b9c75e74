#pragma once

#include <windows.h>

// Common ground of Tempora.dll's public headers: the export macro.
//
// Tempora's own sources are built with TEMPORA_BUILD and export the classes; hosts, the
// executive and tests of other modules import them.
#include "DllApi.h"

#define TEMPORA_API MENDWELL_DLL_API(TEMPORA_BUILD)
