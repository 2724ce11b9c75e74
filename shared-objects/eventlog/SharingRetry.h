#pragma once

#include <windows.h>

// Retries a file operation that another program holds up for a moment (an indexer, a virus
// scanner or a backup opening the file without sharing): while the attempt fails with a
// sharing or lock violation it is tried again after 10, 20, 40, 80 and 150 ms, then given up
// (about 300 ms in all). Internal to Quillet; any thread.
class SharingRetry {
public:
    // The pause between attempts; a seam for tests that must not wait. Same contract as Sleep.
    typedef void(WINAPI* PauseFunction)(DWORD milliseconds);
    static PauseFunction s_pause;

    // Calls `attempt` (returning true on success, false with the Windows error in
    // GetLastError) until it succeeds, fails otherwise, or the pauses run out. The result of
    // the last attempt; on false, GetLastError holds its error.
    template <class Attempt>
    static bool Run(Attempt&& attempt) {
        for (int pause = 0;; ++pause) {
            if (attempt()) return true;
            const DWORD error = GetLastError();
            if (!IsSharingError(error) || pause == kPauses) return false;
            s_pause(PauseMs(pause));
            SetLastError(error);
        }
    }

    static bool IsSharingError(DWORD error);

private:
    enum { kPauses = 5 };
    static DWORD PauseMs(int pause);
};
