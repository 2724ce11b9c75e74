#pragma once

#include <string>

namespace agent {

// Whether a part of the agent that has ended has work again, judged from the registry as the
// settings check judges it, and why it ended. An engine or scanner that ends does so because
// its interval is missing or cannot be used; it has work again once that value can be used,
// or (the scheduler) once an event the engine can read is in the schedule.
class PartWork {
public:
    // The scheduler: "Setting" usable, or an event key with its six values, none larger than
    // the engine reads. `what` says which ("\"Setting\" is 60 seconds (1m)", "event 3 is in
    // the schedule").
    static bool Scheduler(std::string& what);
    // The scanner: "Scan Interval" usable.
    static bool Scanner(std::string& what);

    // Why the part ended, from its interval as it stands: "\"Setting\" is not set",
    // "\"Scan Interval\" is not usable: wrong type REG_SZ, expected REG_DWORD".
    static std::string SchedulerEndReason();
    static std::string ScannerEndReason();
};

}  // namespace agent
