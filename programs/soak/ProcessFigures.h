#pragma once

#include <windows.h>

namespace soak {

// What one process holds at a moment: its handles (from the system's handle table, since
// GetProcessHandleCount gives 0 under Wine), its threads and its private memory.
struct ProcessFigures {
    unsigned long handles = 0;
    unsigned long threads = 0;
    unsigned long long privateBytes = 0;
};

// The figures of process `processId`; false (and `figures` untouched) when any of the three
// cannot be read.
bool ReadProcessFigures(DWORD processId, ProcessFigures& figures);

}  // namespace soak
