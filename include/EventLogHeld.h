#pragma once

#include "QuilletDefs.h"

// Event-log records that this process holds in memory because they could be kept nowhere on
// the disk (the log file and both places of its pending files failed: a completely full disk).
// Every later write of the same file by any log of the process puts them in first, in order,
// exactly once. At most 1,000 records per file and 16 files are held; beyond that the oldest
// held records of the file are dropped and counted as lost (the debug file says so).

extern "C" {

// Records held in memory for the event-log file at `log` (any spelling of it). When given,
// `reason` receives why the newest were kept (the pending files' reason codes: 4 a full disk,
// 0 when none are held) and `lost` how many records of the file this process could not keep
// at all. Never fails; any thread.
QUILLET_API unsigned QuilletHeldEventRecords(const char* log, unsigned* reason, unsigned* lost);

// One last attempt to write every held record to its file, for a program about to end (the
// library also makes it when it is unloaded). The number of records still held afterwards:
// those are lost with the process, and the debug file says how many of which file. Any thread.
QUILLET_API unsigned QuilletWriteHeldEventRecords();

}  // extern "C"
