#pragma once

#include <windows.h>

#include <atomic>

#include "Executive.h"
#include "ObjectStateTable.h"

class CSingleLock;

// What an executive keeps beside its described fields (the stop flag, the worker and the
// host's lock), outside the object, so that Executive keeps the layout hosts were built
// against. Made by the executive's constructors and freed by its destructor (ExecutiveStates);
// Start, Stop, Retire and the worker each look it up once.
struct ExecutiveState {
    // How the worker's run and a Retire meet (`retireState`): whichever comes second destroys
    // the owner.
    enum : int {
        kWorkRunning = 0,
        kWorkEnded = 1,
        kRetired = 2,
    };

    ExecutiveState() = default;
    ExecutiveState(const ExecutiveState&) = delete;
    ExecutiveState& operator=(const ExecutiveState&) = delete;

    // Serialises Start and Stop of this executive (held only briefly: at most Start's 250 ms
    // wait for a unit, never while waiting for a worker, never by the worker).
    SRWLOCK startStop = SRWLOCK_INIT;
    // The lock of which the recorded worker holds a unit, set before the worker starts and
    // given back (and cleared) by the worker: the unit goes back to the lock it came from even
    // when a later Start names another lock.
    CSingleLock* unitLock = nullptr;
    Executive::StopSignal stopSignal = {nullptr, nullptr, nullptr};  // see SignalOnStop
    std::atomic<int> retireState{kWorkRunning};
    // What a Retire asked for, written before its exchange of `retireState`.
    void (*destroy)(void* owner) = nullptr;
    void* owner = nullptr;
};

// The state of every live Executive.
ObjectStateTable<Executive, ExecutiveState>& ExecutiveStates();
