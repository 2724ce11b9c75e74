#pragma once

// The export macro of Vespen.dll: its own sources are built with VESPEN_BUILD and export the
// class; hosts and tests of other modules import it.
#if defined(VESPEN_BUILD)
#define VESPEN_API __declspec(dllexport)
#else
#define VESPEN_API __declspec(dllimport)
#endif
