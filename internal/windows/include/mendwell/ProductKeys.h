#pragma once

// The product's own key below HKEY_CURRENT_USER, with its trailing backslash; every section
// (the scheduler, the alarms, the event-log context) lives below it. The macro exists so that a
// section's full path and help texts can be written as one literal: MENDWELL_PRODUCT_KEY
// "Scheduler".
#define MENDWELL_PRODUCT_KEY "Software\\Tarvel\\Mendwell\\"

namespace mendwell {

constexpr char kProductKeyPath[] = MENDWELL_PRODUCT_KEY;

}  // namespace mendwell
