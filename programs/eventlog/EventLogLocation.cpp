/*
 * Hands out just the path from the registry check's result.
 */
#include "EventLogLocation.h"

#include "EventLogLocationCheck.h"

std::string EventLogLocation() { return EventLogLocationCheck::FromRegistry().path; }
