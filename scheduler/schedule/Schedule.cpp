#include "Schedule.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Registry.h"
#include "schedule/EventKeyName.h"

namespace {

const char kBasePath[] = "Software\\Tarvel\\Mendwell\\";
const char kSchedulerSection[] = "Scheduler";
const DWORD kKeyNameSize = 260;

ScheduleEvent* AsEvent(CObject* element) { return static_cast<ScheduleEvent*>(element); }

}  // namespace

Schedule::Schedule() = default;

Schedule::Schedule(const Schedule&) : CObList() {}

Schedule::~Schedule() { ClearList(); }

CObList* Schedule::list() { return this; }

int Schedule::Build() {
    int result = ClearList();
    if (result == 1) result = Enumerate() == 1 ? 1 : 0;
    if (result == 1) SortEventList();
    return result;
}

int Schedule::Enumerate() {
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) return 0;
    char name[kKeyNameSize];
    // Ends where the registry says the list ends or hands back an empty name. A name too long
    // for the buffer is skipped; any other error ends the walk, since it would recur at every
    // further index.
    for (DWORD index = 0;; ++index) {
        const LONG rc = RegEnumKeyA(scheduler.key(), index, name, kKeyNameSize);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS || name[0] == '\0') break;
        std::unique_ptr<ScheduleEvent> event(new ScheduleEvent(EventNumberFromKeyName(name)));
        if (event->ReadFrom(scheduler) == 1) AddScheduleEvent(event.release());
    }
    return 1;
}

int Schedule::AddScheduleEvent(ScheduleEvent* event) {
    if (!event) return 0;
    try {
        AddHead(event);
    } catch (...) {
        // The list could not take it, so it is not the list's: it must not leak.
        delete event;
        throw;
    }
    return 1;
}

ScheduleEvent* Schedule::GetEvent(int position) const {
    if (position < 0 || position >= GetCount()) return nullptr;
    POSITION at = FindIndex(position);
    return at ? AsEvent(GetAt(at)) : nullptr;
}

int Schedule::GetCount() const { return static_cast<int>(CObList::GetCount()); }

int Schedule::ClearList() {
    for (POSITION at = GetHeadPosition(); at;) delete AsEvent(GetNext(at));
    RemoveAll();
    return 1;
}

int Schedule::CompareItem(ScheduleEvent* a, ScheduleEvent* b) const {
    if (!a || !b) return 0;
    return a->nextrun() < b->nextrun() ? 1 : 0;
}

void Schedule::SortEventList() {
    std::vector<ScheduleEvent*> events;
    events.reserve(static_cast<size_t>(GetCount()));
    for (POSITION at = GetHeadPosition(); at;) events.push_back(AsEvent(GetNext(at)));
    // A strict weak order: CompareItem's, with null entries after every event.
    std::stable_sort(events.begin(), events.end(), [this](ScheduleEvent* a, ScheduleEvent* b) {
        if (!a || !b) return a != nullptr && b == nullptr;
        return CompareItem(a, b) == 1;
    });
    size_t i = 0;
    for (POSITION at = GetHeadPosition(); at; ++i) {
        POSITION here = at;
        GetNext(at);
        SetAt(here, events[i]);
    }
}
