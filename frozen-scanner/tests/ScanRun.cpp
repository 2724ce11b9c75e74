/*
 * Ties the fake platform, the recorder and the scanner together; windows and hooks must be set
 * before Start(), because the FrozenApp constructor does not return until its scanning has ended.
 */
#include "ScanRun.h"

#include <gtest/gtest.h>

ScanRun::ScanRun(ScanPlatform* real) : platform(real), faking(platform) {
    recorder.onHandOver = [this](const HandOverRecorder::HandOver& h) {
        seen.push_back({h.statement, h.priority, h.hadNotifier, h.threadId,
                        platform.scanTimes.size(), platform.waits.size()});
    };
}

ScanRun::~ScanRun() { EXPECT_FALSE(platform.spun) << "the scanner walked without pause"; }

FrozenApp& ScanRun::Start() {
    app = std::make_unique<FrozenApp>();
    return *app;
}

std::vector<size_t> ScanRun::HandOverScans() const {
    std::vector<size_t> scans;
    for (const Seen& s : seen) scans.push_back(s.scan);
    return scans;
}

// The result is ignored, since the key may not exist.
void ClearSettings() { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel"); }
