/*
 * Puts the monitor's verdict into words and decides which verdicts count as improper. Both
 * functions work from their arguments alone, but each names the verdicts itself, so a new improper
 * verdict needs a change in both.
 */
#include "VerdictText.h"

#include <cstdio>

namespace agent {

std::string VerdictText(SHUTDOWNVERDICT verdict, unsigned long earlierFlags) {
    // Stays in place for a value that matches no case below.
    const char* text = "unknown";
    switch (verdict) {
        case SHUTDOWNVERDICT_PENDING: text = "not judged yet"; break;
        case SHUTDOWNVERDICT_UNKNOWN: text = "unknown: the monitor file could not be judged"; break;
        case SHUTDOWNVERDICT_NONE: text = "no earlier run recorded"; break;
        case SHUTDOWNVERDICT_PROPER: text = "proper shutdown: the earlier run saw Windows end"; break;
        case SHUTDOWNVERDICT_CLOSED: text = "ended on purpose: the earlier run closed its monitor"; break;
        case SHUTDOWNVERDICT_MACHINE_DOWN:
            text = "improper shutdown: the machine went down without shutting Windows down";
            break;
        case SHUTDOWNVERDICT_PROCESS_ENDED:
            text = "improper shutdown: the earlier agent ended without closing its monitor";
            break;
        case SHUTDOWNVERDICT_IMPROPER: text = "improper shutdown"; break;
    }
    char flags[32];
    // At least four hex digits: 0x4 prints as 0x0004. The longest text, with eight digits, takes
    // 20 bytes with its null.
    std::snprintf(flags, sizeof flags, " (flags 0x%04lX)", earlierFlags);
    return std::string("verdict: ") + text + flags;
}

bool IsImproper(SHUTDOWNVERDICT verdict) {
    // Pending and unknown verdicts do not count as improper.
    return verdict == SHUTDOWNVERDICT_MACHINE_DOWN || verdict == SHUTDOWNVERDICT_PROCESS_ENDED ||
           verdict == SHUTDOWNVERDICT_IMPROPER;
}

}  // namespace agent
