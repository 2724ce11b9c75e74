/*
 * Plays a scripted desktop and clock to the scanner and logs what it does with them. A walk adds
 * an entry to scanTimes, the message tests that follow are filed under that entry's number, and a
 * wait then moves the fake clock on. The hooks run inside these calls, so a test can change
 * windows or registry values at a chosen point. Handing a part to the real platform requires a
 * non-null one at construction.
 */
#include "FakeScanPlatform.h"

#include <gtest/gtest.h>

namespace {

struct ProcessFilter {
    DWORD pid;
    WNDENUMPROC visit;
    LPARAM context;
};

// Returning TRUE for another process's window keeps the walk going; only the scanner's own
// callback can stop it.
BOOL CALLBACK VisitIfOwnedBy(HWND window, LPARAM context) {
    const ProcessFilter* filter = reinterpret_cast<const ProcessFilter*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid == filter->pid ? filter->visit(window, filter->context) : TRUE;
}

}  // namespace

const ScanPlatform::Reply FakeScanPlatform::kAnswers = {TRUE, ERROR_SUCCESS};
const ScanPlatform::Reply FakeScanPlatform::kTimesOut = {FALSE, ERROR_TIMEOUT};
const ScanPlatform::Reply FakeScanPlatform::kSilentTimeout = {FALSE, ERROR_SUCCESS};
const ScanPlatform::Reply FakeScanPlatform::kGone = {FALSE, ERROR_INVALID_WINDOW_HANDLE};
const ScanPlatform::Reply FakeScanPlatform::kDenied = {FALSE, ERROR_ACCESS_DENIED};

// Index 2, for example, gives the handle 0x1020; distinct indexes keep the handles distinct, which
// the lookup in SendNullMessage relies on.
FakeScanPlatform::Window FakeScanPlatform::MakeWindow(int index, Reply first, Reply second) {
    return {reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1000 + 0x10 * index)), first, second};
}

FakeScanPlatform::FakeScanPlatform(ScanPlatform* real) : m_real(real) {}

BOOL FakeScanPlatform::EnumTopWindows(WNDENUMPROC visit, LPARAM context) {
    // The count restarts only at a wait with a deadline still ahead, so zero-length waits add up.
    // The 10,001st walk trips this, and `spun` keeps the deletion from being repeated.
    if (++m_walksSinceWait > 10000 && !spun) {
        spun = true;
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
    }
    // Recorded before the hook runs, so that the size is already this walk's number, 1 for the
    // first.
    scanTimes.push_back(NowMs());
    if (beforeScan) beforeScan(scanTimes.size());
    if (realWalk) {
        if (!walkProcess) return m_real->EnumTopWindows(visit, context);
        ProcessFilter filter{walkProcess, visit, context};
        return m_real->EnumTopWindows(&VisitIfOwnedBy, reinterpret_cast<LPARAM>(&filter));
    }
    if (walkFails) return FALSE;
    // A copy: the scanner's hand-over may run test code that changes the desktop.
    const std::vector<Window> desktop = windows;
    for (const Window& window : desktop) {
        if (!visit(window.handle, context)) return stoppedWalkResult;
    }
    return TRUE;
}

ScanPlatform::Reply FakeScanPlatform::SendNullMessage(HWND window, UINT flags, UINT timeoutMs) {
    if (beforeSend) beforeSend(window, flags);
    const ULONGLONG start = NowMs();
    Reply reply = kGone;  // a handle the fake desktop does not hold
    if (realSend) {
        reply = m_real->SendNullMessage(window, flags, timeoutMs);
    } else {
        for (const Window& w : windows) {
            // The flags alone tell the two tests apart: anything but SMTO_ABORTIFHUNG gets the
            // second reply.
            if (w.handle == window) reply = flags == SMTO_ABORTIFHUNG ? w.first : w.second;
        }
    }
    sent.push_back({scanTimes.size(), window, flags, timeoutMs, reply, start, NowMs()});
    return reply;
}

ULONGLONG FakeScanPlatform::NowMs() { return realClock ? m_real->NowMs() : fakeNow; }

BOOL FakeScanPlatform::WaitUntil(ULONGLONG deadlineMs, HANDLE change) {
    if (deadlineMs > NowMs()) m_walksSinceWait = 0;
    if (realClock) {
        Wait wait{NowMs(), deadlineMs, 0, change != nullptr, false};
        wait.woken = m_real->WaitUntil(deadlineMs, change) != FALSE;
        wait.endMs = NowMs();
        waits.push_back(wait);
        return wait.woken ? TRUE : FALSE;
    }
    // Assumes a full sleep at first; a deadline already past ends the wait at the current time, so
    // the fake clock never runs backwards.
    Wait wait{fakeNow, deadlineMs, deadlineMs > fakeNow ? deadlineMs : fakeNow, change != nullptr,
              false};
    const bool changed = duringWait && duringWait(waits.size() + 1);
    if (changed && change) {
        // The registry signals the notification while it makes the change; allow for a slow
        // machine, but a change that is never announced is a fault of its own.
        const bool announced = WaitForSingleObject(change, 5000) == WAIT_OBJECT_0;
        EXPECT_TRUE(announced) << "the change of the key was not announced";
        const ULONGLONG at = wait.startMs + changeDelayMs;
        // A change at the deadline or later does not wake the scanner: with a start of 1,000,000
        // and a deadline of 1,060,000, a delay of 59,999 wakes it and 60,000 does not.
        if (announced && at < deadlineMs) {
            wait.endMs = at;
            wait.woken = true;
        }
    }
    fakeNow = wait.endMs;
    waits.push_back(wait);
    return wait.woken ? TRUE : FALSE;
}

std::vector<FakeScanPlatform::Sent> FakeScanPlatform::SentInScan(size_t scan) const {
    std::vector<Sent> result;
    for (const Sent& s : sent) {
        if (s.scan == scan) result.push_back(s);
    }
    return result;
}

std::vector<FakeScanPlatform::Sent> FakeScanPlatform::SentTo(HWND window) const {
    std::vector<Sent> result;
    for (const Sent& s : sent) {
        if (s.window == window) result.push_back(s);
    }
    return result;
}
