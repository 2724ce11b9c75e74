#pragma once

#include <string>

// How many records wait to be written to the event-log file at `logPath` (records that a log
// could not write and keeps in pending files for the next write of the file, by any log).
// The one place `info` asks.
int PendingRecordCount(const std::string& logPath);
