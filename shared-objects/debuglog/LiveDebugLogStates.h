#pragma once

#include "mendwell/LockGuards.h"

struct DebugLogState;

// The set of the state blocks that debug logs own right now, under one lock: a block is in it
// from the moment its log made it until its log begins to destroy it. It is how a log, and a
// log thread when it starts, tell a live state block from anything else without touching the
// memory the pointer names. Internal to Quillet; every operation takes the lock, any thread.
class LiveDebugLogStates {
public:
    // false when memory for the entry runs out; the block is then not live.
    static bool Add(const DebugLogState* state) noexcept;
    static void Remove(const DebugLogState* state) noexcept;
    static bool Contains(const DebugLogState* state) noexcept;

    // The lock of the set. It also guards the settings of every live block (instance, anchor,
    // height, title) against a log thread that copies them while its log changes them; it is
    // held only for such short copies, never across a call that may wait.
    static mendwell::CriticalSection& Lock() noexcept;
    // Contains, for a caller that already holds Lock().
    static bool ContainsLocked(const DebugLogState* state) noexcept;
};
