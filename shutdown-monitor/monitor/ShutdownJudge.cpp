/*
 * Puts the flag word through a ladder of tests in which the first match decides, from an empty
 * word down to the comparison of two times.
 */
#include "ShutdownJudge.h"

SHUTDOWNVERDICT ShutdownJudge::Judge(unsigned long word, DWORD bytesRead, const FILETIME* lastWrite,
                                     const FILETIME* boot) {
    if (bytesRead < 4 || word == 0) return SHUTDOWNVERDICT_NONE;
    if (word & kWindowsEnded) return SHUTDOWNVERDICT_PROPER;
    if (word & (kCloseAsked | kClosed)) return SHUTDOWNVERDICT_CLOSED;
    if (!(word & kStarted)) return SHUTDOWNVERDICT_UNKNOWN;  // no update of ours wrote this
    if (!lastWrite || !boot) return SHUTDOWNVERDICT_IMPROPER;
    // Equal times compare as 0 and so count as PROCESS_ENDED.
    return CompareFileTime(lastWrite, boot) < 0 ? SHUTDOWNVERDICT_MACHINE_DOWN
                                                : SHUTDOWNVERDICT_PROCESS_ENDED;
}
