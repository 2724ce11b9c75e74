#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FakeScanPlatform.h"
#include "FrozenApp.h"
#include "HandOverRecorder.h"
#include "scanner/ScopedScanPlatform.h"

// One scanner on a fake platform, with every hand-over recorded together with where the
// scanner was: in which walk, and after how many waits. Checks at its end that the scanner
// did not spin. Start() constructs the scanner, which runs it to its end. The fake platform is
// in place on the thread that makes the object for the object's lifetime: every scanner that
// runs there meanwhile (also a copy) scans on it.
struct ScanRun {
    struct Seen {
        std::string statement;
        PROBLEMPRIORITY priority;
        int hadNotifier;
        unsigned long threadId;
        size_t scan;         // the walk that found the frozen window, from 1
        size_t waitsBefore;  // waits made before the hand-over
    };

    explicit ScanRun(ScanPlatform* real = nullptr);
    ~ScanRun();
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    // Runs a scanner on the platform to its end and keeps it for inspection.
    FrozenApp& Start();
    // The hand-overs' walk numbers, in order.
    std::vector<size_t> HandOverScans() const;

    FakeScanPlatform platform;
    ScopedScanPlatform faking;  // after the platform it puts in place
    HandOverRecorder recorder;
    std::vector<Seen> seen;
    std::unique_ptr<FrozenApp> app;
};

// Deletes HKCU\Software\Tarvel: the next row of a table starts with no settings.
void ClearSettings();
