#pragma once

#include <windows.h>

namespace soak {

// Takes the lock that every event log takes around its read-merge-write of the file at
// `path`, keeps it for `holdMs` and lets it go. Calls `held` once the lock is taken, before
// the hold. Returns false when the lock could not be taken within `waitMs`.
//
// This is the one place that knows how the logs exclude one another: when that changes, this
// function follows it and the rest of the soak stays as it is.
bool HoldLogLock(const char* path, DWORD waitMs, DWORD holdMs, void (*held)());

}  // namespace soak
