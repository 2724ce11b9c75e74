/*
 * Plain functions that pass on to the process-wide table of held records; a null log yields zeros
 * throughout.
 */
#include "EventLogHeld.h"

#include "EventLogHolding.h"

unsigned QuilletHeldEventRecords(const char* log, unsigned* reason, unsigned* lost) {
    if (!log) {
        if (reason) *reason = 0;
        if (lost) *lost = 0;
        return 0;
    }
    return EventLogHolding::Count(log, reason, lost);
}

unsigned QuilletWriteHeldEventRecords() { return EventLogHolding::WriteAll(); }
