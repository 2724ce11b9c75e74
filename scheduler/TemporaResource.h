#pragma once

// Resource identifiers of Tempora.dll, shared by Tempora.rc and the sources that load them.

// The description of the scheduler executive's class, "Scheduler Executive 1.0 Object": the
// one string of the string table, and the default value of its registry keys.
#define IDS_SCHEDULER_DESCRIPTION 5000
