// The scanner when the registry fails a read or refuses a change notification, forced through
// the registry layer's table of calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AlarmKey.h"
#include "FakeScanPlatform.h"
#include "FrozenApp.h"
#include "RegistryFaults.h"
#include "ScanRun.h"

namespace {

const LONG kReadErrors[] = {ERROR_ACCESS_DENIED, ERROR_KEY_DELETED, ERROR_NOT_ENOUGH_MEMORY};

// A "Problem" that cannot be read is not handed over (as one that does not fit), and the
// scanner goes on with its next scan. Every row has a frozen window in each of two scans.
TEST(FrozenAppRegistryFailures, UnreadableProblemHandsNothingOverAndScanningGoesOn) {
    for (LONG error : kReadErrors) {
        SCOPED_TRACE(error);
        ClearSettings();
        scantest::SetProblem("Disk is full");
        scantest::SetScanInterval(60);
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kQueryData, "Problem", error);
        ScanRun run;
        run.platform.windows = {FakeScanPlatform::MakeWindow(0, FakeScanPlatform::kTimesOut)};
        run.platform.beforeScan = [&](size_t scan) {
            if (scan == 2) scantest::DeleteScanInterval();
        };
        FrozenApp& app = run.Start();

        EXPECT_EQ(2u, run.platform.scanTimes.size()) << "the scanner did not go on";
        EXPECT_EQ(1, app.frozenFound());
        EXPECT_EQ(2, faults.failed(RegistryFaults::kQueryData));
        EXPECT_TRUE(run.seen.empty());
    }
}

// "Scan Interval" that cannot be read ends the scanner after the scan just made, as a missing
// one does; read again after a change, it ends the sleep at once and one more scan is made.
TEST(FrozenAppRegistryFailures, UnreadableScanIntervalEndsTheScanner) {
    for (LONG error : kReadErrors) {
        SCOPED_TRACE(error);
        ClearSettings();
        scantest::SetScanInterval(60);
        {
            RegistryFaults faults;
            faults.Fail(RegistryFaults::kQueryData, "Scan Interval", error);
            ScanRun run;
            FrozenApp& app = run.Start();
            EXPECT_EQ(0, app.scanning());
            EXPECT_EQ(1u, run.platform.scanTimes.size());
            EXPECT_TRUE(run.platform.waits.empty());
        }
        {
            // Readable before the sleep, unreadable once a change of the key has woken it.
            scantest::SetScanInterval(3600);
            std::unique_ptr<RegistryFaults> faults;
            ScanRun run;
            run.platform.changeDelayMs = 4000;
            run.platform.duringWait = [&](size_t wait) {
                if (wait != 1) return false;
                faults.reset(new RegistryFaults);
                faults->Fail(RegistryFaults::kQueryData, "Scan Interval", error);
                scantest::SetProblem("changed");
                return true;
            };
            FrozenApp& app = run.Start();
            EXPECT_EQ(0, app.scanning());
            ASSERT_EQ(2u, run.platform.scanTimes.size());
            EXPECT_EQ(4000u, run.platform.scanTimes[1] - run.platform.scanTimes[0]);
            ASSERT_EQ(1u, run.platform.waits.size());
            EXPECT_TRUE(run.platform.waits[0].woken);
        }
    }
}

// A change notification that cannot be armed leaves the sleep to its deadline: a change of the
// key during it wakes nothing.
TEST(FrozenAppRegistryFailures, RefusedNotificationSleepsToTheDeadline) {
    scantest::SetScanInterval(3600);
    RegistryFaults faults;
    faults.Fail(RegistryFaults::kNotifyChange, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    ScanRun run;
    run.platform.changeDelayMs = 4000;
    run.platform.duringWait = [&](size_t wait) {
        if (wait != 1) return false;
        scantest::SetScanInterval(10);
        return true;
    };
    run.platform.beforeScan = [&](size_t scan) {
        if (scan == 2) scantest::DeleteScanInterval();
    };
    FrozenApp& app = run.Start();
    EXPECT_EQ(0, app.scanning());
    EXPECT_GE(faults.failed(RegistryFaults::kNotifyChange), 1);
    ASSERT_EQ(2u, run.platform.scanTimes.size());
    EXPECT_EQ(3600000u, run.platform.scanTimes[1] - run.platform.scanTimes[0]);
    ASSERT_EQ(1u, run.platform.waits.size());
    EXPECT_FALSE(run.platform.waits[0].watched);
    EXPECT_FALSE(run.platform.waits[0].woken);
}

}  // namespace
