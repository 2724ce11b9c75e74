#pragma once

#include "mendwell/ProductKeys.h"

// Where the schedule lives: HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Scheduler, one
// subkey per event named by its number, and the engine's idle interval "Setting".
namespace schedulerkeys {

constexpr const char kBasePath[] = MENDWELL_PRODUCT_KEY;
constexpr const char kSection[] = "Scheduler";
constexpr const char kSectionPath[] = MENDWELL_PRODUCT_KEY "Scheduler";
constexpr const char kSetting[] = "Setting";

// The six values of an event key, in the order the engine reads and writes them, with the
// largest size each may have: a larger value, or a missing one, makes the whole event
// unreadable to the engine.
struct EventValue {
    const char* name;
    unsigned long fieldSize;
};
constexpr EventValue kEventValues[] = {
    {"Description", 260},     {"Next Schedule Date", 4}, {"Last Schedule Date", 4},
    {"Problem", 260},         {"Period", 4},             {"Execute If Past", 4},
};

}  // namespace schedulerkeys
