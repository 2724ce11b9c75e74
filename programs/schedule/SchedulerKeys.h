#pragma once

#include "mendwell/EventValues.h"
#include "mendwell/ProductKeys.h"

// Where the schedule lives: HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Scheduler, one
// subkey per event named by its number, and the engine's idle interval "Setting".
namespace schedulerkeys {

constexpr const char kBasePath[] = MENDWELL_PRODUCT_KEY;
constexpr const char kSection[] = "Scheduler";
constexpr const char kSectionPath[] = MENDWELL_PRODUCT_KEY "Scheduler";
constexpr const char kSetting[] = "Setting";

// The six values of an event key, in the order the engine reads and writes them, with the
// largest size each may have (the engine's own table): a larger value, or a missing one,
// makes the whole event unreadable to the engine.
using EventValue = mendwell::EventValue;
using mendwell::kEventValues;

}  // namespace schedulerkeys
