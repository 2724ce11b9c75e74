#pragma once

namespace agent {

// The code the agent host has for running an agent. Each agent of the product names one in
// its entry; the host runs one agent per driver.
enum class AgentDriver : int {
    kExecutive,  // an executive made through COM from its ProgID, started with the host's lock
    kScanner,    // an object whose construction scans, made on a thread of the host's own
    kMonitor,    // started once; its verdict on the earlier run is reported, it is closed at the end
};

// One agent as the host runs it: an entry of the table AgentTable.h, which the build writes
// from the product's table of parts. Every text is a literal of that table; none is read at
// run time.
struct AgentEntry {
    const char* module;  // the file it ships as, "Tempora.dll"
    AgentDriver driver;
    const char* progId;  // the class a COM-made agent is made from; "" for a linked one
    const char* part;    // its name in the host's lines and in --status, "scheduler"
    const char* key;     // below HKCU\Software\Tarvel\Mendwell\, watched while it waits; ""
    const char* source;  // who a hand-over on its thread comes from, "the scheduler"
};

}  // namespace agent
