#pragma once

#include <string>

// Where the event log's location came from, told by the registry as it is now.
struct LocationOrigin {
    enum Source { kValue, kDefault, kCommandLine };
    Source source = kDefault;
    // In words: the value's full name, or why the default is used (the key or the value is
    // absent, or the value cannot be used: its type and size are said).
    std::string detail;

    // For `location` as EventLogLocation found it: kValue when the value
    // "EventLog_Location" names it, else kDefault with the reason. Only reads.
    static LocationOrigin Of(const std::string& location);
    // "registry value", "default" or "command line".
    const char* SourceName() const;
};
