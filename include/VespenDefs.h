#pragma once

// The export macro of Vespen.dll: its own sources are built with VESPEN_BUILD and export the
// class; hosts and tests of other modules import it.
#include "DllApi.h"

#define VESPEN_API MENDWELL_DLL_API(VESPEN_BUILD)
