#include "Schedule.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Registry.h"
#include "schedule/EventKeyName.h"
#include "schedule/EventRecord.h"
#include "schedule/ScheduleKeyIndex.h"
#include "scheduler/ScheduleWatch.h"
#include "registry/RegistryAccess.h"
#include "registry/SubkeyWalk.h"
#include "mendwell/ProductKeys.h"

namespace {

using mendwell::registry::UniqueKey;
using Entry = ScheduleKeyIndex::Entry;
using Held = std::array<std::uint64_t, EventRecord::kValues>;

const char* const kBasePath = mendwell::kProductKeyPath;
const char kSchedulerSection[] = "Scheduler";

// Looking at the stop event costs about as much as a registry call under Wine, so the walk
// that only compares write times looks every kStopCheckInterval names: a stop then waits for
// at most that many steps (about 2 ms). Reads of events look before each event.
const size_t kStopCheckInterval = 64;

// A key's write time is trusted to tell a later write apart only once it was seen at least
// this long after it (100 ns units: one second). Registry write times move in steps of the
// system clock's tick (about 15.6 ms on Windows), so two writes in one tick carry one time.
const long long kSettleTicks = 10000000LL;

ScheduleEvent* AsEvent(CObject* element) { return static_cast<ScheduleEvent*>(element); }

bool Stopped(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

long long Ticks(const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                  t.dwLowDateTime);
}

FILETIME SystemNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

// True when `written`, seen at `seenAt` (or later), lies far enough back that a later write
// carries another time. A time ahead of the clock (the clock was set back) is not settled.
bool Settled(const FILETIME& written, const FILETIME& seenAt) {
    return Ticks(seenAt) - Ticks(written) >= kSettleTicks;
}

// The name that spells its own number as the key of that number does: "7", not "007" or "a".
bool IsCanonical(const std::string& name) {
    return EventKeyName(EventNumberFromKeyName(name.c_str())) == CString(name.c_str());
}

Held HeldOf(const EventRecord& record) {
    Held held;
    for (int i = 0; i < EventRecord::kValues; ++i) held[i] = record.Digest(i);
    return held;
}

// One subkey as a walk saw it.
struct Seen {
    std::string name;
    FILETIME written;
    bool winner;
};

// Walks the subkeys once, in the registry's order, skipping names seen already (keys moved
// during the walk). Each number is held once: among names that read as one number, the one
// that spells it ("7") wins, otherwise the first in the walk ("007" before "7x"). False when
// a stop was seen (tested every `stopEvery` steps).
bool WalkSubkeys(HKEY scheduler, HANDLE stop, size_t stopEvery, std::vector<Seen>& seen) {
    std::unordered_set<std::string> names;
    std::unordered_map<int, size_t> winners;  // number -> index into seen
    size_t steps = 0;
    SubkeyWalk walk(scheduler);
    for (;;) {
        if (steps++ % stopEvery == 0 && Stopped(stop)) return false;
        if (!walk.Next()) break;
        std::string name = walk.name();
        if (!names.insert(name).second) continue;
        const int number = EventNumberFromKeyName(name.c_str());
        seen.push_back({std::move(name), walk.lastWrite(), false});
        auto won = winners.emplace(number, seen.size() - 1);
        if (!won.second && !IsCanonical(seen[won.first->second].name) &&
            IsCanonical(seen.back().name))
            won.first->second = seen.size() - 1;
    }
    for (const auto& won : winners) seen[won.second].winner = true;
    return true;
}

// Opens the key `name` below the scheduler key (never creating it: a key deleted since the
// walk stays deleted) and reads the event; `held` gets what the key held.
std::unique_ptr<ScheduleEvent> ReadKey(HKEY scheduler, const std::string& name,
                                       const CTime& now, Held& held) {
    UniqueKey key;
    if (mendwell::registry::OpenKey(scheduler, name.c_str(), KEY_READ, key) != ERROR_SUCCESS)
        return nullptr;
    std::unique_ptr<ScheduleEvent> event(
        new ScheduleEvent(EventNumberFromKeyName(name.c_str())));
    if (event->ReadEvent(key.get(), now) != 1) return nullptr;
    held = HeldOf(EventRecord::Of(*event));
    return event;
}

}  // namespace

ObjectStateTable<Schedule, ScheduleKeyIndex>& ScheduleKeyIndexes() {
    static auto* const table = new ObjectStateTable<Schedule, ScheduleKeyIndex>;
    return *table;
}

Schedule::Schedule() { ScheduleKeyIndexes().Add(this); }

Schedule::Schedule(const Schedule&) : CObList() { ScheduleKeyIndexes().Add(this); }

Schedule::~Schedule() {
    ClearList(Index());
    ScheduleKeyIndexes().Remove(this);
}

ScheduleKeyIndex& Schedule::Index() const { return ScheduleKeyIndexes().Of(this); }

CObList* Schedule::list() { return this; }

bool Schedule::Holds(const ScheduleEvent* event) const {
    return event && Index().names.count(event) != 0;
}

int Schedule::Build() { return Build(Index(), CTime::GetCurrentTime(), nullptr); }

int Schedule::Build(const CTime& now, HANDLE stop) { return Build(Index(), now, stop); }

int Schedule::Build(ScheduleKeyIndex& index, const CTime& now, HANDLE stop) {
    int result = ClearList(index);
    if (result == 1) result = Enumerate(index, now, stop) == 1 ? 1 : 0;
    if (result == 1) {
        SortEventList();
    } else {
        ClearList(index);  // a stopped build leaves nothing half read
    }
    return result;
}

int Schedule::Enumerate() { return Enumerate(Index(), CTime::GetCurrentTime(), nullptr); }

int Schedule::Enumerate(ScheduleKeyIndex& index, const CTime& now, HANDLE stop) {
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) return 0;
    const FILETIME seenAt = SystemNow();
    std::vector<Seen> seen;
    if (!WalkSubkeys(scheduler.key(), stop, 1, seen)) return 0;
    for (const Seen& key : seen) {
        Entry entry;
        entry.written = key.written;
        entry.settled = Settled(key.written, seenAt);
        entry.skipped = !key.winner;
        if (key.winner) {
            if (Stopped(stop)) return 0;
            std::unique_ptr<ScheduleEvent> event =
                ReadKey(scheduler.key(), key.name, now, entry.held);
            if (event) {
                entry.event = event.get();
                index.names[event.get()] = key.name;
                AddScheduleEvent(event.release());
            }
        }
        // A name seen twice (keys added during the walk) leaves an event the index does not
        // point at; the next Refresh then builds the list anew.
        index.entries[key.name] = std::move(entry);
    }
    return 1;
}

int Schedule::Refresh(const CTime& now, HANDLE stop, int* changed) {
    if (changed) *changed = 0;
    ScheduleKeyIndex& index = Index();
    if (!IndexMatchesList(index)) {
        if (changed) *changed = 1;
        return Build(index, now, stop);
    }
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) {
        if (changed && (GetCount() > 0 || !index.entries.empty())) *changed = 1;
        ClearList(index);
        return 0;
    }

    // One walk: every name with its write time; then which keys the list knows as they are.
    const FILETIME seenAt = SystemNow();
    std::vector<Seen> seen;
    seen.reserve(index.entries.size() + 8);
    if (!WalkSubkeys(scheduler.key(), stop, kStopCheckInterval, seen)) return 0;

    struct Step {
        Entry* known;  // the entry of the last walk, or null for a new name
        bool read;     // the key is read again
    };
    std::vector<Step> steps(seen.size());
    bool differs = seen.size() != index.entries.size();
    for (size_t i = 0; i < seen.size(); ++i) {
        auto found = index.entries.find(seen[i].name);
        Entry* known = found == index.entries.end() ? nullptr : &found->second;
        steps[i].known = known;
        if (!seen[i].winner) {
            steps[i].read = false;
            if (!known || !known->skipped) differs = true;
            continue;
        }
        const bool unchanged = known && !known->skipped && !known->stale && known->settled &&
                               SameTime(known->written, seen[i].written);
        steps[i].read = !unchanged;
        if (!unchanged) differs = true;
    }
    if (!differs) return 1;

    // Read the keys that may have changed. A key that still holds what the list knows keeps
    // its event (and any change made to it in memory).
    std::vector<Entry> fresh(seen.size());
    std::vector<std::unique_ptr<ScheduleEvent>> read(seen.size());
    bool listChanged = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        Entry& entry = fresh[i];
        const Entry* known = steps[i].known;
        entry.written = seen[i].written;
        entry.settled = Settled(seen[i].written, seenAt);
        entry.skipped = !seen[i].winner;
        if (entry.skipped) {
            if (!known || !known->skipped) listChanged = true;
            continue;
        }
        if (!steps[i].read) {
            entry.event = known->event;
            entry.held = known->held;
            continue;
        }
        if (Stopped(stop)) return 0;
        read[i] = ReadKey(scheduler.key(), seen[i].name, now, entry.held);
        const bool wasRead = known && !known->skipped;
        if (!read[i]) {
            if (!wasRead || known->event) listChanged = true;  // still no event: no change
        } else if (wasRead && known->event && entry.held == known->held) {
            read[i].reset();
            entry.event = known->event;
        } else {
            listChanged = true;
            entry.event = read[i].get();
        }
    }
    // From here on nothing fails but memory.

    // Put the list together, in the order a build gives (the reverse of the walk, then
    // sorted).
    std::unordered_set<ScheduleEvent*> kept;
    kept.reserve(seen.size());
    for (const Entry& entry : fresh)
        if (entry.event) kept.insert(entry.event);
    for (size_t i = 0; i < seen.size(); ++i)
        if (read[i]) kept.erase(read[i].get());  // new objects, not in the list yet
    for (POSITION at = GetHeadPosition(); at;) {
        ScheduleEvent* event = AsEvent(GetNext(at));
        if (!kept.count(event)) {
            delete event;  // its key changed or is gone
            listChanged = true;
        }
    }
    RemoveAll();
    index.entries.clear();
    index.names.clear();
    index.valid = false;  // until the list is whole again
    size_t i = 0;
    try {
        for (; i < seen.size(); ++i) {
            ScheduleEvent* event = fresh[i].event;
            if (event) {
                AddHead(event);
                (void)read[i].release();  // the list's now
                index.names[event] = seen[i].name;
            }
            index.entries[seen[i].name] = std::move(fresh[i]);
        }
    } catch (...) {
        // The events not yet in the list must not be lost: the read ones go with their
        // owners, the kept ones here. The list is read anew at the next Refresh.
        for (; i < seen.size(); ++i)
            if (fresh[i].event && !read[i]) delete fresh[i].event;
        throw;
    }
    index.valid = true;
    SortEventList();
    if (listChanged && changed) *changed = 1;
    return 1;
}

int Schedule::WriteBack(ScheduleEvent* event) { return WriteBack(event, nullptr); }

int Schedule::WriteBack(ScheduleEvent* event, ScheduleWatch* watch) {
    if (!event) return 0;
    ScheduleKeyIndex& index = Index();
    auto named = index.names.find(event);
    // An event the list did not read has no key it knows of: written as the event writes
    // itself, and the list is read anew at the next Refresh (IndexMatchesList).
    if (named == index.names.end()) return event->Write(kSchedulerSection, 1);
    auto found = index.entries.find(named->second);
    if (found == index.entries.end()) return event->Write(kSchedulerSection, 1);
    Entry& entry = found->second;

    UniqueKey key;
    const std::string path = std::string(kBasePath) + kSchedulerSection + "\\" + named->second;
    if (mendwell::registry::OpenKey(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_SET_VALUE,
                                    key) != ERROR_SUCCESS) {
        entry.stale = true;
        return 0;  // deleted: the delete stands (and has set the watch)
    }

    // One value at a time. Each is written only while the key still holds what the list
    // knows of it, so an edit of this event that came before (or between) the writes is
    // never written over; `expected` follows what the key holds as far as this write-back
    // knows. Around each write the watch is looked at (set: someone else changed something)
    // and renewed right after, so the engine's own write sets nothing while another change
    // still shows.
    const EventRecord mine = EventRecord::Of(*event);
    Held expected = entry.held;
    EventRecord current;
    bool edited = false;
    bool other = false;
    bool allWritten = true;
    for (int i = 0; i < EventRecord::kValues; ++i) {
        if (!current.ReadValue(key.get(), i) || current.Digest(i) != expected[i]) {
            edited = true;
            break;
        }
        if (watch && watch->Pending()) other = true;
        const LONG written = mine.WriteValue(key.get(), i);
        if (watch) watch->Renew();
        if (written == ERROR_SUCCESS) {
            expected[i] = mine.Digest(i);
        } else {
            allWritten = false;  // the others are still written
        }
    }
    // What the key holds now: an edit made next to one of the writes, before the watch was
    // renewed, shows here.
    for (int i = 0; i < EventRecord::kValues && !edited; ++i)
        if (!current.ReadValue(key.get(), i) || current.Digest(i) != expected[i]) edited = true;

    entry.held = expected;
    // The key's write time is the list's own now, or an edit's: read the key again at the
    // next walk either way (a key that still holds what the list knows keeps its event).
    entry.stale = true;
    // Another change, or an edit of this event, is read at the engine's next look.
    if (watch && (edited || other)) watch->Signal();
    return allWritten && !edited ? 1 : 0;
}

bool Schedule::IndexMatchesList(const ScheduleKeyIndex& index) const {
    if (!index.valid) return false;
    std::unordered_set<const CObject*> indexed;
    indexed.reserve(index.entries.size());
    for (const auto& entry : index.entries)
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

int Schedule::ClearList() { return ClearList(Index()); }

int Schedule::ClearList(ScheduleKeyIndex& index) {
    for (POSITION at = GetHeadPosition(); at;) delete AsEvent(GetNext(at));
    RemoveAll();
    index.entries.clear();
    index.names.clear();
    index.valid = true;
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

void Schedule::Resort(ScheduleEvent* event) {
    POSITION at = event ? Find(event) : nullptr;
    if (!at) return;
    RemoveAt(at);
    try {
        // Behind every event due no later than it, as the stable sort would place it.
        for (POSITION scan = GetHeadPosition(); scan;) {
            POSITION here = scan;
            ScheduleEvent* other = AsEvent(GetNext(scan));
            if (other && CompareItem(event, other)) {
                InsertBefore(here, event);
                return;
            }
        }
        AddTail(event);
    } catch (...) {
        // Out of the list, so not to be lost: freed, and the list is read anew next time.
        ScheduleKeyIndex& index = Index();
        index.names.erase(event);
        index.valid = false;
        delete event;
        throw;
    }
}
