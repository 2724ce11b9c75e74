#pragma once

// The export macro of Quillet.dll: its own sources are built with QUILLET_BUILD and export the
// classes; every other module (the agents, hosts, tests of other modules) imports them.
#if defined(QUILLET_BUILD)
#define QUILLET_API __declspec(dllexport)
#else
#define QUILLET_API __declspec(dllimport)
#endif
