#pragma once

#include <windows.h>

#include "mendwell/Seam.h"

// Retries a file operation that another program holds up for a moment (an indexer, a virus
// scanner or a backup opening the file without sharing). Internal to Quillet; any thread.
//  - Run: while the attempt fails with a sharing or lock violation it is tried again after 10,
//    20, 40, 80 and 150 ms, then given up (about 300 ms in all).
//  - RunBusy, for the move that replaces a file: access denied counts as busy too (a program
//    holding the target open without delete sharing refuses the move so), and the pauses go
//    on with 250 ms each to about 1.3 s in all.
class SharingRetry {
public:
    // The pause between attempts; a seam for tests that must not wait. Same contract as Sleep.
    typedef void(WINAPI* PauseFunction)(DWORD milliseconds);
    static mendwell::Seam<PauseFunction> s_pause;

    // Calls `attempt` (returning true on success, false with the Windows error in
    // GetLastError) until it succeeds, fails otherwise, or the pauses run out. The result of
    // the last attempt; on false, GetLastError holds its error.
    template <class Attempt>
    static bool Run(Attempt&& attempt) {
        return Retry(attempt, kPauses, false);
    }
    template <class Attempt>
    static bool RunBusy(Attempt&& attempt) {
        return Retry(attempt, kBusyPauses, true);
    }

    static bool IsSharingError(DWORD error);
    // A sharing or lock violation, or access denied.
    static bool IsBusyError(DWORD error);

    enum { kPauses = 5, kBusyPauses = 9 };

private:
    template <class Attempt>
    static bool Retry(Attempt& attempt, int pauses, bool busy) {
        for (int pause = 0;; ++pause) {
            if (attempt()) return true;
            const DWORD error = GetLastError();
            if (!(busy ? IsBusyError(error) : IsSharingError(error)) || pause == pauses) return false;
            s_pause(PauseMs(pause));
            SetLastError(error);
        }
    }
    static DWORD PauseMs(int pause);
};
