// The scanner's platform belongs to the thread: a platform put in place holds for the scanners
// of that thread only, nests, and the one before it comes back when it goes.
#include <gtest/gtest.h>

#include <thread>

#include "FakeScanPlatform.h"
#include "FrozenApp.h"
#include "scanner/ScopedScanPlatform.h"
#include "scanner/SystemScanPlatform.h"

namespace {

TEST(ScopedScanPlatform, NestsOnItsThreadAndPutsThePreviousOneBack) {
    ScanPlatform* const real = &SystemScanPlatform::Instance();
    EXPECT_EQ(real, &ScopedScanPlatform::InUse());
    FakeScanPlatform outer;
    FakeScanPlatform inner;
    {
        const ScopedScanPlatform outerInPlace(outer);
        EXPECT_EQ(&outer, &ScopedScanPlatform::InUse());
        {
            const ScopedScanPlatform innerInPlace(inner);
            EXPECT_EQ(&inner, &ScopedScanPlatform::InUse());
        }
        EXPECT_EQ(&outer, &ScopedScanPlatform::InUse());
    }
    EXPECT_EQ(real, &ScopedScanPlatform::InUse());
}

// A scanner of another thread (a host's) runs on the real platform while a test's platform is
// in place here; and a scanner here runs on the test's, so nothing of it reached the real one.
TEST(ScopedScanPlatform, OtherThreadsKeepTheRealPlatform) {
    FakeScanPlatform fake;
    const ScopedScanPlatform faking(fake);
    ScanPlatform* seen = nullptr;
    std::thread other([&] { seen = &ScopedScanPlatform::InUse(); });
    other.join();
    EXPECT_EQ(&SystemScanPlatform::Instance(), seen);

    FrozenApp app;  // no "Scan Interval": one scan, on the fake desktop (no windows)
    EXPECT_EQ(1u, fake.scanTimes.size());
    EXPECT_EQ(0, app.scanning());
}

}  // namespace
