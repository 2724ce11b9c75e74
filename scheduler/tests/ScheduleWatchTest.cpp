// The engine's watch on the scheduler key: armed, a change sets its event; not armed (the key
// cannot be opened or the notification is refused), it always counts as pending, offers no
// event to wait on, and keeps no key open.
#include <gtest/gtest.h>

#include "RegistryFaults.h"
#include "SchedulerKeys.h"
#include "scheduler/ScheduleWatch.h"

namespace {

TEST(ScheduleWatch, ArmedWatchSeesAChangeBelowTheSchedulerKey) {
    ScheduleWatch watch;
    ASSERT_TRUE(watch.Arm());
    ASSERT_NE(nullptr, watch.ChangeEvent());
    EXPECT_FALSE(watch.Pending());
    schedtest::SetSetting(60);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.ChangeEvent(), 2000));
    EXPECT_TRUE(watch.Pending());
    ASSERT_TRUE(watch.Arm());  // arming again clears the event
    EXPECT_FALSE(watch.Pending());
}

// The write-back's renewal: one call on the key already open, which clears the event that a
// write just set; a change after it sets the event again. Refused, the watch is no longer
// armed and counts as pending from then on.
TEST(ScheduleWatch, RenewClearsTheEventAndWatchesOn) {
    ScheduleWatch watch;
    ASSERT_TRUE(watch.Arm());
    schedtest::SetRaw("1", "Period", REG_DWORD, schedtest::Le32(60));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.ChangeEvent(), 2000));
    {
        RegistryFaults counting;
        EXPECT_TRUE(watch.Renew());
        EXPECT_EQ(1, counting.calls(RegistryFaults::kNotifyChange));
        EXPECT_EQ(0, counting.calls(RegistryFaults::kCreateKey) +
                         counting.calls(RegistryFaults::kOpenKey) +
                         counting.calls(RegistryFaults::kCloseKey));
    }
    EXPECT_FALSE(watch.Pending());
    schedtest::SetRaw("1", "Period", REG_DWORD, schedtest::Le32(61));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.ChangeEvent(), 2000));

    RegistryFaults faults;
    faults.Fail(RegistryFaults::kNotifyChange, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(watch.Renew());
    EXPECT_TRUE(watch.Pending());
    EXPECT_EQ(nullptr, watch.ChangeEvent());
}

TEST(ScheduleWatch, WatchThatCannotArmIsAlwaysPendingAndHoldsNoKey) {
    const struct {
        const char* label;
        RegistryFaults::Call failing;
        LONG error;
    } rows[] = {
        {"the scheduler key cannot be opened", RegistryFaults::kCreateKey, ERROR_ACCESS_DENIED},
        {"the notification is refused", RegistryFaults::kNotifyChange, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RegistryFaults faults;
        faults.Fail(row.failing, nullptr, row.error);
        {
            ScheduleWatch watch;
            EXPECT_FALSE(watch.Arm());
            EXPECT_EQ(1, faults.failed(row.failing));
            EXPECT_EQ(nullptr, watch.ChangeEvent());
            EXPECT_TRUE(watch.Pending());
            // Every key the failed arming opened is closed again at once.
            EXPECT_EQ(faults.calls(RegistryFaults::kCreateKey) -
                          faults.failed(RegistryFaults::kCreateKey),
                      faults.calls(RegistryFaults::kCloseKey));
        }
    }

    // An armed watch that fails to arm again is no longer armed.
    ScheduleWatch watch;
    ASSERT_TRUE(watch.Arm());
    RegistryFaults faults;
    faults.Fail(RegistryFaults::kNotifyChange, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(watch.Arm());
    EXPECT_EQ(nullptr, watch.ChangeEvent());
    EXPECT_TRUE(watch.Pending());
}

}  // namespace
