#pragma once

#include "scanner/ScanPlatform.h"

// Puts a platform in place of the real one for every scanner that runs on the calling thread,
// for the object's lifetime, and the one in place before it back when it goes: for tests and
// benchmarks, which stand in for the window walk, the message tests and the clock.
//
//     FakeScanPlatform platform;
//     ScopedScanPlatform faking(platform);
//     FrozenApp scanner;   // scans on `platform` until it ends
//
// A scanner runs entirely on the thread that constructs it or calls ScanSystemForFrozenApp,
// so the platform belongs to the thread rather than to the object: FrozenApp keeps the two
// fields that hosts lay out for it, and a copy scans on whatever platform its thread has.
// Glacine.dll exports nothing of this, so a host's scanners always run on the real platform;
// tests reach it by linking Glacine's objects.
//
// Objects nest on one thread, the inner one going first. `platform` must outlive the object.
class ScopedScanPlatform {
public:
    explicit ScopedScanPlatform(ScanPlatform& platform) noexcept;
    ScopedScanPlatform(const ScopedScanPlatform&) = delete;
    ScopedScanPlatform& operator=(const ScopedScanPlatform&) = delete;
    ~ScopedScanPlatform();

    // The platform of the calling thread: the innermost one put in place there, or the real
    // one (SystemScanPlatform) when there is none.
    static ScanPlatform& InUse() noexcept;

private:
    ScanPlatform* m_previous;
};
