#include "debuglog/LiveDebugLogStates.h"

#include <set>

#include "mendwell/Boundary.h"

namespace {

struct LiveSet {
    mendwell::CriticalSection lock;
    std::set<const DebugLogState*> blocks;
};

// Made at the first use, so it exists before any log (even a log with static storage in
// another module) and is destroyed after every log made before it went.
LiveSet& Live() noexcept {
    static LiveSet s_live;
    return s_live;
}

}  // namespace

bool LiveDebugLogStates::Add(const DebugLogState* state) noexcept {
    mendwell::CriticalSectionGuard guard(Live().lock);
    return mendwell::GuardFlag([&] { return Live().blocks.insert(state).second ? 1 : 0; }) != 0;
}

void LiveDebugLogStates::Remove(const DebugLogState* state) noexcept {
    mendwell::CriticalSectionGuard guard(Live().lock);
    Live().blocks.erase(state);
}

bool LiveDebugLogStates::Contains(const DebugLogState* state) noexcept {
    mendwell::CriticalSectionGuard guard(Live().lock);
    return ContainsLocked(state);
}

mendwell::CriticalSection& LiveDebugLogStates::Lock() noexcept { return Live().lock; }

bool LiveDebugLogStates::ContainsLocked(const DebugLogState* state) noexcept {
    return state && Live().blocks.count(state) != 0;
}
