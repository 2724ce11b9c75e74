#pragma once

#include <windows.h>

#include <functional>

#include "afx/CSemaphore.h"

// Small probes that the executive, COM server and host tests share.
namespace lockprobes {

// The units of `semaphore` available now: all are taken with zero-time waits, counted, and
// given back. Only for semaphores that no other thread uses at that moment.
inline LONG Available(CSemaphore& semaphore) {
    LONG units = 0;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++units;
    if (units > 0) ReleaseSemaphore(semaphore, units, nullptr);
    return units;
}

// Waits until `condition` holds, at most `patienceMs`; false when it never did.
inline bool Eventually(const std::function<bool()>& condition, DWORD patienceMs) {
    const ULONGLONG deadline = GetTickCount64() + patienceMs;
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(2);
    }
    return true;
}

}  // namespace lockprobes
