#pragma once

#include <functional>
#include <string>

// The one place where the viewer takes the event log's per-file lock: the lock that every log
// takes for its read-merge-write of the file, so that `work` runs while no log reads or
// writes the file at `path`. Only `clear` needs it (its backup and the emptying must see one
// version of the file, with no write in between).
//
// Returns false, without running `work`, when the lock could not be had within the log's own
// bound (another log kept the file for that long); otherwise runs `work` while the lock is
// held and returns true. The lock is let go when `work` returns or throws.
bool RunUnderLogFileLock(const std::string& path, const std::function<void()>& work);
