#pragma once

#include <windows.h>

#include "ShutdownChk.h"

// The rule that turns the flag word left by earlier runs into a verdict (see SHUTDOWNVERDICT).
// Pure: no file, no clock. Internal to Vespen.
class ShutdownJudge {
public:
    // The bits of the flag word.
    static const unsigned long kStarted = 0x1000;       // every update sets it
    static const unsigned long kWindowsEnded = 0x0002;  // WM_ENDSESSION with a non-zero wParam
    static const unsigned long kCloseAsked = 0x0004;    // WM_CLOSE, first update
    static const unsigned long kClosed = 0x0100;        // WM_CLOSE, second update

    // `bytesRead` is how many bytes of the word the file held (0 to 4); fewer than 4 count as
    // the word 0, as the updates count them. `lastWrite` and `boot` are null when they could
    // not be had. An end of Windows outweighs a close request; an improper end is told apart
    // by the file's last write time against the start of this Windows session.
    static SHUTDOWNVERDICT Judge(unsigned long word, DWORD bytesRead, const FILETIME* lastWrite,
                                 const FILETIME* boot);
};
