#pragma once

#include <string>

// The path of the event-log file, found as the log finds it: the value "EventLog_Location"
// of HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Context_EventLog, its text up to the first
// zero byte; "C:\EventLog.dat" when the key or the value is absent, when it cannot be read,
// when it is empty, or when it is longer than the log's 261-character buffer.
//
// Unlike the log, this only reads: it creates no key and does not write the default back.
std::string EventLogLocation();
