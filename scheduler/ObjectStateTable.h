#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>

#include "mendwell/LockGuards.h"

// State that Tempora keeps for each object of one of its exported classes outside the object,
// so that the class keeps the layout hosts were built against (only its described fields): one
// entry per live object, keyed by the object's address, made by the object's constructor (Add)
// and dropped by its destructor (Remove).
//
// A state stays at one address for its entry's life, so an operation looks its object's state
// up once and works on it from there; the state is valid for as long as the object lives.
//
// Threads: any operation from any thread. Lookups of any objects run side by side (a shared
// SRW lock, held only for the lookup); Add and Remove exclude them briefly. What a state's own
// members allow across threads is the owner's business.
//
// Each table is one object of the library, made on first use and never destroyed, since an
// object may go during the end of the process, after the library's static destructors have
// run (see the tables' accessors beside each class).
template <class Object, class State>
class ObjectStateTable {
public:
    ObjectStateTable() = default;
    ObjectStateTable(const ObjectStateTable&) = delete;
    ObjectStateTable& operator=(const ObjectStateTable&) = delete;

    // Makes the state of `object` from `args` and returns it. Throws std::bad_alloc when memory
    // runs out, and then nothing is added; so does whatever State's constructor throws. An entry
    // that an object left at this address without its destructor having run is replaced.
    template <class... Args>
    State& Add(const Object* object, Args&&... args) {
        std::unique_ptr<State> state(new State(std::forward<Args>(args)...));
        State& made = *state;
        std::unique_ptr<State> replaced;
        {
            mendwell::ExclusiveSrwGuard guard(&m_lock);
            std::unique_ptr<State>& slot = m_entries[object];  // may throw: nothing added
            replaced = std::move(slot);
            slot = std::move(state);
        }
        return made;  // `replaced` goes outside the lock
    }

    // The state of `object`, which must have one (its constructor made it and its destructor
    // has not dropped it yet).
    State& Of(const Object* object) const noexcept {
        mendwell::SharedSrwGuard guard(&m_lock);
        return *m_entries.find(object)->second;
    }

    // Drops the state of `object` (nothing when it has none). The state is destroyed after the
    // table has let go of its lock.
    void Remove(const Object* object) noexcept {
        std::unique_ptr<State> gone;
        {
            mendwell::ExclusiveSrwGuard guard(&m_lock);
            const auto found = m_entries.find(object);
            if (found == m_entries.end()) return;
            gone = std::move(found->second);
            m_entries.erase(found);
        }
    }

    // The number of objects with a state (for tests: after a constructor failed, or an object
    // went, none of its state is left).
    std::size_t Count() const noexcept {
        mendwell::SharedSrwGuard guard(&m_lock);
        return m_entries.size();
    }

private:
    mutable SRWLOCK m_lock = SRWLOCK_INIT;
    std::unordered_map<const Object*, std::unique_ptr<State>> m_entries;
};
