#pragma once

#include <string>

#include "ShutdownChk.h"

namespace agent {

// The verdict line's text for what the monitor found about the run before this one, with the
// flag word it read, e.g. "verdict: improper shutdown: the earlier agent ended without
// closing its monitor (flags 0x1000)".
std::string VerdictText(SHUTDOWNVERDICT verdict, unsigned long earlierFlags);

// Whether the verdict says the earlier run ended improperly (its problem is handed over).
bool IsImproper(SHUTDOWNVERDICT verdict);

}  // namespace agent
