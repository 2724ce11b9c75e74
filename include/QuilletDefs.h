#pragma once

// The export macro of Quillet.dll: its own sources are built with QUILLET_BUILD and export the
// classes; every other module (the agents, hosts, tests of other modules) imports them.
//
// QUILLET_PLAIN_LINK (for the objects of Tempora and Glacine): the classes are declared
// without an import attribute and called as ordinary functions. Their DLLs still reach them in
// Quillet.dll, through the thunks of Quillet's import library; their test builds link
// Quillet's Registry class in beside them instead (Quillet_Registry_core), so that the keys it
// opens go through the same registry layer as the module's own calls.
#include "DllApi.h"

#define QUILLET_API MENDWELL_DLL_API_OR_PLAIN(QUILLET_BUILD, QUILLET_PLAIN_LINK)
