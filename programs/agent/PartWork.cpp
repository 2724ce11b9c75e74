/*
 * Decides from the registry, as it stands at the call, whether the scheduler or the scanner has
 * work, and words the reason why one of them ended. Both questions go through the same judgement
 * of a setting; the scheduler also has work when its key holds a complete event. Nothing is
 * cached, so each call sees the current values.
 */
#include "PartWork.h"

#include <windows.h>

#include "SchedulerKeys.h"
#include "registry/RegistryAccess.h"
#include "settings/ProductSettings.h"

namespace agent {

namespace {

const settings::Setting& Named(const char* fullName) {
    std::string error;
    return *settings::Find(fullName, error);  // the names below are in the table
}

const settings::Setting& IdleSetting() { return Named("Scheduler\\Setting"); }
const settings::Setting& ScanInterval() { return Named("Alarms\\FrozenApp\\Scan Interval"); }

// A setting judged with a warning still counts as usable. `what` is written only when the result
// is true.
bool Usable(const settings::Setting& setting, std::string& what) {
    const settings::Judgement judgement = settings::Judge(setting, settings::Read(setting));
    if (judgement.state != settings::Judgement::kUsable &&
        judgement.state != settings::Judgement::kWarning)
        return false;
    what = std::string("\"") + setting.value + "\" is " + judgement.shown;
    return true;
}

std::string EndReason(const settings::Setting& setting) {
    const settings::Judgement judgement = settings::Judge(setting, settings::Read(setting));
    const std::string name = std::string("\"") + setting.value + "\"";
    switch (judgement.state) {
        case settings::Judgement::kNotSet: return name + " is not set";
        case settings::Judgement::kUnusable: return name + " is not usable: " + judgement.message;
        // The setting is read afresh here, after the part has ended, so it may have become usable
        // in the meantime.
        default: return name + " is " + judgement.shown + " now";
    }
}

// Whether the event key `name` below `scheduler` holds every value of an event, none larger
// than the engine reads.
bool CompleteEvent(HKEY scheduler, const char* name) {
    mendwell::registry::UniqueKey event;
    if (mendwell::registry::OpenKey(scheduler, name, KEY_QUERY_VALUE, event) != ERROR_SUCCESS)
        return false;
    for (const schedulerkeys::EventValue& value : schedulerkeys::kEventValues) {
        // Passing no buffer asks for the size alone. A missing value or one larger than value.size
        // rejects the event; a smaller one passes.
        DWORD size = 0;
        if (mendwell::registry::QueryValue(event.get(), value.name, nullptr, nullptr, &size) !=
                ERROR_SUCCESS ||
            size > value.size)
            return false;
    }
    return true;
}

}  // namespace

bool PartWork::Scheduler(std::string& what) {
    // A usable interval is enough by itself; the schedule is searched only without one.
    if (Usable(IdleSetting(), what)) return true;
    mendwell::registry::UniqueKey scheduler;
    if (mendwell::registry::OpenKey(HKEY_CURRENT_USER, schedulerkeys::kSectionPath,
                                    KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                                    scheduler) != ERROR_SUCCESS)
        return false;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // Set anew in each round, because the call receives it by address and may change it.
        DWORD length = sizeof name;
        const LONG rc =
            mendwell::registry::EnumSubkey(scheduler.get(), index, name, &length, nullptr);
        if (rc == ERROR_MORE_DATA) continue;  // not a name the engine makes
        // The end of the list and a real error both come out as no work, with `what` left as it
        // was.
        if (rc != ERROR_SUCCESS) return false;
        if (CompleteEvent(scheduler.get(), name)) {
            what = std::string("event ") + name + " is in the schedule";
            return true;
        }
    }
}

bool PartWork::Scanner(std::string& what) { return Usable(ScanInterval(), what); }

std::string PartWork::SchedulerEndReason() { return EndReason(IdleSetting()); }

std::string PartWork::ScannerEndReason() { return EndReason(ScanInterval()); }

}  // namespace agent
