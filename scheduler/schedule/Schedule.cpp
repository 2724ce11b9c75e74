#include "Schedule.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Registry.h"
#include "schedule/EventKeyName.h"
#include "schedule/ScheduleKeyIndex.h"
#include "registry/RegistryAccess.h"
#include "registry/SubkeyWalk.h"
#include "mendwell/ProductKeys.h"

namespace {

const char* const kBasePath = mendwell::kProductKeyPath;
const char kSchedulerSection[] = "Scheduler";

ScheduleEvent* AsEvent(CObject* element) { return static_cast<ScheduleEvent*>(element); }

// Looking at the stop event costs about as much as a registry call under Wine, so the walk
// that only compares write times looks every kStopCheckInterval names: a stop then waits for
// at most that many steps (about 2 ms). Reads of events look before each event.
const size_t kStopCheckInterval = 64;

bool Stopped(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A name that does not spell its own number reads another key: "05" and " 5" read "5".
bool IsAlias(const char* name) {
    return EventKeyName(EventNumberFromKeyName(name)) != CString(name);
}

}  // namespace

Schedule::Schedule() : m_index(new ScheduleKeyIndex) {}

Schedule::Schedule(const Schedule&) : CObList(), m_index(new ScheduleKeyIndex) {}

Schedule::~Schedule() { ClearList(); }

CObList* Schedule::list() { return this; }

int Schedule::Build() { return Build(CTime::GetCurrentTime(), nullptr); }

int Schedule::Build(const CTime& now, HANDLE stop) {
    int result = ClearList();
    if (result == 1) result = Enumerate(now, stop) == 1 ? 1 : 0;
    if (result == 1) {
        SortEventList();
    } else {
        ClearList();  // a stopped build leaves nothing half read
    }
    return result;
}

int Schedule::Enumerate() { return Enumerate(CTime::GetCurrentTime(), nullptr); }

int Schedule::Enumerate(const CTime& now, HANDLE stop) {
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) return 0;
    for (SubkeyWalk walk(scheduler.key()); walk.Next();) {
        if (Stopped(stop)) return 0;
        std::unique_ptr<ScheduleEvent> event(
            new ScheduleEvent(EventNumberFromKeyName(walk.name())));
        ScheduleEvent* added = nullptr;
        if (event->ReadFrom(scheduler, now) == 1) {
            added = event.get();
            AddScheduleEvent(event.release());
        }
        // A name seen twice (keys added during the walk) leaves an event the index does not
        // point at; the next Refresh then builds the list anew.
        m_index->entries[walk.name()] = {walk.lastWrite(), added, IsAlias(walk.name())};
    }
    return 1;
}

int Schedule::Refresh(const CTime& now, HANDLE stop, int* changed) {
    if (changed) *changed = 0;
    if (!IndexMatchesList()) {
        if (changed) *changed = 1;
        return Build(now, stop);
    }
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) {
        if (changed && (GetCount() > 0 || !m_index->entries.empty())) *changed = 1;
        ClearList();
        return 0;
    }

    // One walk: every name with its write time, and whether the list knows the key as it is.
    struct Seen {
        std::string name;
        FILETIME written;
        bool alias;
        bool unchanged;
        ScheduleEvent* kept;                // the list's event of an unchanged key, or null
        std::unique_ptr<ScheduleEvent> read;  // the new reading of a changed key, or null
    };
    std::vector<Seen> seen;
    seen.reserve(m_index->entries.size() + 8);
    std::unordered_set<std::string> names;
    names.reserve(m_index->entries.size() + 8);
    bool differs = false;
    size_t steps = 0;
    for (SubkeyWalk walk(scheduler.key()); walk.Next();) {
        if (steps++ % kStopCheckInterval == 0 && Stopped(stop)) return 0;
        std::string name = walk.name();
        if (!names.insert(name).second) continue;  // seen already: keys moved during the walk
        Seen entry{std::move(name), walk.lastWrite(), false, false, nullptr, nullptr};
        entry.alias = IsAlias(entry.name.c_str());
        auto known = m_index->entries.find(entry.name);
        if (known != m_index->entries.end() && !entry.alias &&
            SameTime(known->second.written, entry.written)) {
            entry.unchanged = true;
            entry.kept = known->second.event;
        } else {
            differs = true;
        }
        seen.push_back(std::move(entry));
    }
    // Every name seen is known and unchanged, and no known name is missing.
    if (!differs && seen.size() == m_index->entries.size()) return 1;

    // Read the keys that changed (and the aliases).
    for (Seen& entry : seen) {
        if (entry.unchanged) continue;
        if (Stopped(stop)) return 0;
        std::unique_ptr<ScheduleEvent> event(
            new ScheduleEvent(EventNumberFromKeyName(entry.name.c_str())));
        if (event->ReadFrom(scheduler, now) == 1) entry.read = std::move(event);
    }

    // Put the list together, in the order a build gives (the reverse of the walk, then
    // sorted). From here on nothing fails but memory.
    std::unordered_set<ScheduleEvent*> kept;
    kept.reserve(seen.size());
    for (const Seen& entry : seen)
        if (entry.kept) kept.insert(entry.kept);
    for (POSITION at = GetHeadPosition(); at;) {
        ScheduleEvent* event = AsEvent(GetNext(at));
        if (!kept.count(event)) delete event;  // its key changed or is gone
    }
    RemoveAll();
    m_index->entries.clear();
    m_index->valid = false;  // until the list is whole again
    size_t i = 0;
    try {
        for (; i < seen.size(); ++i) {
            Seen& entry = seen[i];
            ScheduleEvent* event = entry.kept ? entry.kept : entry.read.get();
            if (event) {
                AddHead(event);
                entry.kept = nullptr;
                (void)entry.read.release();  // the list's now
            }
            m_index->entries[entry.name] = {entry.written, event, entry.alias};
        }
    } catch (...) {
        // The events not yet in the list must not be lost: the read ones go with their
        // owners, the kept ones here. The list is read anew at the next Refresh.
        for (; i < seen.size(); ++i) delete seen[i].kept;
        throw;
    }
    m_index->valid = true;
    SortEventList();
    if (changed) *changed = 1;
    return 1;
}

int Schedule::WriteBack(ScheduleEvent* event) {
    if (!event) return 0;
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) return 0;
    const CString name = EventKeyName(event->uniqueID());
    Registry eventKey(name, scheduler.key(), nullptr);
    if (!eventKey.key()) return 0;
    const int written = event->WriteEvent(eventKey);
    FILETIME lastWrite;
    if (written != 1 ||
        mendwell::registry::QueryLastWrite(eventKey.key(), &lastWrite) != ERROR_SUCCESS) {
        return written;  // a key that changed in part is read again at the next Refresh
    }
    // Only when the key is this event's own: a key that another name also reads, or an event
    // the list does not know, is read again at the next Refresh.
    auto known = m_index->entries.find(std::string(name.GetString()));
    if (known != m_index->entries.end() && known->second.event == event)
        known->second.written = lastWrite;
    return written;
}

bool Schedule::IndexMatchesList() const {
    if (!m_index->valid) return false;
    std::unordered_set<const CObject*> indexed;
    indexed.reserve(m_index->entries.size());
    for (const auto& entry : m_index->entries)
        if (entry.second.event) indexed.insert(entry.second.event);
    if (indexed.size() != static_cast<size_t>(GetCount())) return false;
    for (POSITION at = GetHeadPosition(); at;)
        if (!indexed.count(GetNext(at))) return false;
    return true;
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
    m_index->entries.clear();
    m_index->valid = true;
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
