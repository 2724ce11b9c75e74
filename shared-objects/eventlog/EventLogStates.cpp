/*
 * Maps each log's address to a heap-held state behind one reader-writer lock. Make and Drop change
 * the map under the exclusive lock; Of and Count look into it under the shared one. The map owns
 * the states by pointer, so adding or erasing other logs' entries moves no state.
 */
#include "EventLogStates.h"

#include <windows.h>

#include <map>
#include <memory>
#include <new>

#include "afx/CException.h"
#include "mendwell/LockGuards.h"

namespace {

struct Table {
    SRWLOCK lock = SRWLOCK_INIT;  // guards entries (not the states: each is its log's)
    std::map<const EventLog*, std::unique_ptr<EventLogFileState>> entries;
};

// Made on first use and never destroyed (see the header).
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

EventLogFileState& EventLogStates::Make(const EventLog* log) {
    try {
        Table& table = TheTable();
        std::unique_ptr<EventLogFileState> state(new EventLogFileState);
        EventLogFileState& made = *state;
        mendwell::ExclusiveSrwGuard guard(&table.lock);
        // If this insertion throws, the new state is freed and no entry is left.
        std::unique_ptr<EventLogFileState>& slot = table.entries[log];
        slot = std::move(state);  // cannot fail: the entry exists
        return made;
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

EventLogFileState& EventLogStates::Of(const EventLog* log) {
    Table& table = TheTable();
    mendwell::SharedSrwGuard guard(&table.lock);
    // Needs an entry: call only between Make and Drop.
    return *table.entries.find(log)->second;
}

void EventLogStates::Drop(const EventLog* log) noexcept {
    // Declared before the guard, hence destroyed after it.
    std::unique_ptr<EventLogFileState> dropped;  // freed outside the lock
    Table& table = TheTable();
    mendwell::ExclusiveSrwGuard guard(&table.lock);
    const auto found = table.entries.find(log);
    if (found == table.entries.end()) return;
    dropped = std::move(found->second);
    table.entries.erase(found);
}

size_t EventLogStates::Count() {
    Table& table = TheTable();
    mendwell::SharedSrwGuard guard(&table.lock);
    return table.entries.size();
}
