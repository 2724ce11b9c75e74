#pragma once

#include <windows.h>

namespace mendwell {

// The six values of a scheduled event's key below "Scheduler", in the order they are read and
// written: each value's name, its registry type, and its size in bytes as written (the texts
// always fill their 260-byte field; a value larger than its size is one the engine cannot
// read). The engine, the schedule editor and the tests all take the layout from here.
struct EventValue {
    const char* name;
    DWORD type;
    DWORD size;
};

enum EventValueIndex {
    kEventDescription,
    kEventNextScheduleDate,
    kEventLastScheduleDate,
    kEventProblem,
    kEventPeriod,
    kEventExecuteIfPast,
    kEventValueCount
};

// A text field: at most 259 characters, its terminating zero, and bytes that carry no meaning.
constexpr DWORD kEventTextFieldSize = 260;

constexpr EventValue kEventValues[kEventValueCount] = {
    {"Description", REG_SZ, kEventTextFieldSize},
    {"Next Schedule Date", REG_BINARY, 4},  // signed seconds since 1970, low byte first
    {"Last Schedule Date", REG_BINARY, 4},
    {"Problem", REG_SZ, kEventTextFieldSize},
    {"Period", REG_DWORD, 4},  // signed seconds between two runs
    {"Execute If Past", REG_DWORD, 4},  // 0 or 1
};

}  // namespace mendwell
