#include "PartWork.h"

#include <windows.h>

#include "SchedulerKeys.h"
#include "mendwell/UniqueHKey.h"
#include "settings/ProductSettings.h"

namespace agent {

namespace {

const settings::Setting& Named(const char* fullName) {
    std::string error;
    return *settings::Find(fullName, error);  // the names below are in the table
}

const settings::Setting& IdleSetting() { return Named("Scheduler\\Setting"); }
const settings::Setting& ScanInterval() { return Named("Alarms\\FrozenApp\\Scan Interval"); }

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
        default: return name + " is " + judgement.shown + " now";
    }
}

// Whether the event key `name` below `scheduler` holds every value of an event, none larger
// than the engine reads.
bool CompleteEvent(HKEY scheduler, const char* name) {
    HKEY raw = nullptr;
    if (RegOpenKeyExA(scheduler, name, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return false;
    mendwell::UniqueHKey event(raw);
    for (const schedulerkeys::EventValue& value : schedulerkeys::kEventValues) {
        DWORD size = 0;
        if (RegQueryValueExA(event.get(), value.name, nullptr, nullptr, nullptr, &size) !=
                ERROR_SUCCESS ||
            size > value.fieldSize)
            return false;
    }
    return true;
}

}  // namespace

bool PartWork::Scheduler(std::string& what) {
    if (Usable(IdleSetting(), what)) return true;
    HKEY raw = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, schedulerkeys::kSectionPath, 0,
                      KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS)
        return false;
    mendwell::UniqueHKey scheduler(raw);
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        const LONG rc =
            RegEnumKeyExA(scheduler.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue;  // not a name the engine makes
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
