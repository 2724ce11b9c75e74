/*
 * Keeps a scoped EventLogFileLock alive through the callback and the sleep; returning ends it.
 */
#include "LogLockHold.h"

#include "eventlog/EventLogFileLock.h"

namespace soak {

bool HoldLogLock(const char* path, DWORD waitMs, DWORD holdMs, void (*held)()) {
    EventLogFileLock lock(path, waitMs);
    if (!lock.Held()) return false;
    held();
    Sleep(holdMs);
    return true;
}

}  // namespace soak
