/*
 * Runs the given work within the scope of the file's lock, or not at all.
 */
#include "LogFileLockForClear.h"

#include "EventLogFileLock.h"

bool RunUnderLogFileLock(const std::string& path, const std::function<void()>& work) {
    EventLogFileLock lock(path.c_str(), EventLogFileLock::kViewerWaitMs);
    if (!lock.Held()) return false;
    work();
    return true;
}
