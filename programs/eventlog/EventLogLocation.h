#pragma once

#include <string>

// The path of the event-log file, found as the log finds it (EventLogLocationCheck, the one
// judgement of the value "EventLog_Location" of
// HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Context_EventLog): the value's text when the log
// can use it; "C:\EventLog.dat" when the value is absent or counts as not set (not REG_SZ,
// empty, longer than 260 characters) or is refused (a folder, a device, a wildcard, a
// missing folder).
//
// Unlike the log, this only reads: it creates no key and does not write the default back.
std::string EventLogLocation();
