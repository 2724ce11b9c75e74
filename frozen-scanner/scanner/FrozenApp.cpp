#include "FrozenApp.h"

#include <cstdint>

#include "Registry.h"
#include "Remedian.h"
#include "registry/RegistryAccess.h"
#include "mendwell/Boundary.h"
#include "mendwell/UniqueHandle.h"
#include "scanner/ScopedScanPlatform.h"
#include "mendwell/ProductKeys.h"

namespace {

const char* const kBasePath = mendwell::kProductKeyPath;
const char kAlarmSection[] = "Alarms\\FrozenApp";
const char kProblem[] = "Problem";
const char kScanInterval[] = "Scan Interval";

// Only a timeout means that the window's thread does not answer. A test that fails for any
// other reason (the window was destroyed after the walk listed it, access to it is refused)
// says nothing about its thread. Older systems report a timeout without setting an error.
bool TimedOut(const ScanPlatform::Reply& reply) {
    return !reply.answered && (reply.error == ERROR_TIMEOUT || reply.error == ERROR_SUCCESS);
}

// "Scan Interval" of the open key: true, with the number of seconds, when it is 0 or more;
// false, and the scanner ends, when it is missing, unreadable or negative.
bool ReadScanInterval(HKEY key, std::int32_t* seconds) {
    return mendwell::registry::ReadLoopSeconds(key, kScanInterval, *seconds);
}

// Arms one notification: `event` is signalled at the next change of the key's values (a value
// set, added or deleted). False when it cannot be armed; the sleep then only ends at its
// deadline.
bool WatchValues(HKEY key, HANDLE event) {
    return event && mendwell::registry::ArmChangeNotification(
                        key, false, REG_NOTIFY_CHANGE_LAST_SET, event) == ERROR_SUCCESS;
}

// The platform of the scanner's thread: the real one, unless a test has put another in place.
ScanPlatform& Platform() { return ScopedScanPlatform::InUse(); }

}  // namespace

FrozenApp::FrozenApp() : m_frozenFound(0), m_scanning(1) { ScanSystemForFrozenApp(); }

FrozenApp::FrozenApp(const FrozenApp& source)
    : m_frozenFound(0), m_scanning(source.m_scanning) {}

FrozenApp& FrozenApp::operator=(const FrozenApp&) { return *this; }

FrozenApp::~FrozenApp() = default;

int FrozenApp::ScanSystemForFrozenApp() {
    if (m_scanning != 1) return 0;
    const int result = mendwell::GuardFlag([this] { return RunScans(); });
    // The loop ends only when the wait said so; an exception ends the scanner as well.
    m_scanning = 0;
    return result;
}

int FrozenApp::RunScans() {
    int result = 0;
    do {
        result = GetScanResult();
        // The walk stops at the first frozen window: at most one hand-over per scan.
        if (result == 1 && m_frozenFound == 1) NotifyRemedian();
        m_scanning = WaitForNextScan();
    } while (m_scanning == 1);
    return result;
}

int FrozenApp::GetScanResult() { return EnumAllTopWindows(); }

int FrozenApp::EnumAllTopWindows() {
    m_frozenFound = 0;
    const BOOL walked =
        Platform().EnumTopWindows(&FrozenApp::VisitWindow, reinterpret_cast<LPARAM>(this));
    // EnumWindows reports FALSE also when the callback stopped the walk at a frozen window:
    // that walk was made.
    return walked || m_frozenFound == 1 ? 1 : 0;
}

BOOL CALLBACK FrozenApp::VisitWindow(HWND window, LPARAM context) {
    FrozenApp* self = reinterpret_cast<FrozenApp*>(context);
    if (!window || !self) return TRUE;
    // A window whose test threw stays untested, and the walk goes on.
    return mendwell::GuardResult<BOOL>(
        [&]() -> BOOL {
            if (self->CheckThisApp(window) != 1) return TRUE;
            self->m_frozenFound = 1;
            return FALSE;
        },
        TRUE);
}

int FrozenApp::CheckThisApp(HWND window) {
    if (!window) return 0;
    if (!TimedOut(Platform().SendNullMessage(window, kFirstTestFlags, kFirstTestMs))) return 0;
    if (!TimedOut(Platform().SendNullMessage(window, kSecondTestFlags, kSecondTestMs))) return 0;
    return 1;
}

int FrozenApp::NotifyRemedian() {
    int result = 1;
    Remedian remedian;
    Registry alarm(kAlarmSection, HKEY_CURRENT_USER, kBasePath);
    if (alarm.key()) {
        // One byte more than is read, and zero: the text ends inside the buffer even when the
        // value's 260 bytes hold no terminating zero. A longer value is not read at all.
        char problem[kProblemBytes + 1] = {};
        result = mendwell::registry::ReadZeroFilled(alarm.key(), kProblem, problem, kProblemBytes)
                     ? 1
                     : 0;
        if (result == 1) remedian.SolveProblem(problem, PROBLEMPRIORITY_NORMAL, nullptr);
    }
    return result;  // the key is closed before the library object goes
}

int FrozenApp::WaitForNextScan() {
    // Declared before the key: closing the key ends its notification before the event goes.
    mendwell::UniqueHandle changed(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Registry alarm(kAlarmSection, HKEY_CURRENT_USER, kBasePath);
    ScanPlatform& platform = Platform();
    if (!alarm.key()) {
        // Nothing to read: pause all the same, so that the scanner does not scan without pause.
        platform.WaitUntil(platform.NowMs() + kUnopenedKeyPause * 1000ULL, nullptr);
        return 1;
    }
    // Armed before the read, so that no change made after the read goes unseen.
    bool watching = WatchValues(alarm.key(), changed.get());
    std::int32_t interval = 0;
    if (!ReadScanInterval(alarm.key(), &interval)) return 0;
    const ULONGLONG start = platform.NowMs();
    for (;;) {
        const ULONGLONG deadline = start + static_cast<ULONGLONG>(interval) * 1000;
        if (!platform.WaitUntil(deadline, watching ? changed.get() : nullptr)) return 1;
        // The key's values changed during the sleep: read the interval again, from the sleep's
        // start. Missing or negative now: scan at once; the next wait then ends the scanner.
        watching = WatchValues(alarm.key(), changed.get());
        if (!ReadScanInterval(alarm.key(), &interval)) return 1;
    }
}
