#pragma once

#include <string>

// How many records wait to be written to the event-log file at `logPath` (records that a log
// could not write and keeps for a later write). The one place `info` asks; the log keeps no
// such records yet, so this is 0.
int PendingRecordCount(const std::string& logPath);
