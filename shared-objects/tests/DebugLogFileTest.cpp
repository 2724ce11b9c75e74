/*
 * Pins down the format of the debug file, first through the time stamp function alone and then
 * through whole logs whose output is read back from DebugLog.txt. Exact comparison is possible
 * because FixedClock puts a clock in place that returns g_now, so a test chooses the time and can
 * move it between entries. The remaining tests cover entries without a window and a file that
 * cannot be opened.
 */
#include <gtest/gtest.h>

#include <string>

#include "DebugLog.h"
#include "DebugLogProbe.h"
#include "debuglog/DebugLogFile.h"

using debuglogtest::ReadFile;

namespace {

struct StampCase {
    const char* label;
    __time64_t time;
    const char* expected;
};

// Each row gives seconds since 1970 in UTC. For the first, 876855745 is 10148 whole days (up to 14
// October 1997) plus 68545 seconds, which is 19:02:25. One-digit days are padded with a space, not
// a zero.
const StampCase kStamps[] = {
    {"the example entry", 876855745, "Tue Oct 14 19:02:25 1997\n"},
    {"the epoch, a one-digit day", 0, "Thu Jan  1 00:00:00 1970\n"},
    {"one second before the epoch", -1, "Wed Dec 31 23:59:59 1969\n"},
    {"a leap day", 951782400, "Tue Feb 29 00:00:00 2000\n"},
    {"the last second of 32-bit time", 2147483647, "Tue Jan 19 03:14:07 2038\n"},
    {"the first second past 32-bit time", 2147483648LL, "Tue Jan 19 03:14:08 2038\n"},
    {"2100 is no leap year", 4102444800LL, "Fri Jan  1 00:00:00 2100\n"},
    {"the last second of year 9999", 253402300799LL, "Fri Dec 31 23:59:59 9999\n"},
    {"a five-digit year", 253402300800LL, "Sat Jan  1 00:00:00 10000\n"},
};

TEST(DebugLogFile, TimeStampIsTheAsctimeTextOfUtc) {
    for (const StampCase& row : kStamps) {
        SCOPED_TRACE(row.label);
        // The five-digit year needs 27 bytes with its terminator, one more than the usual asctime
        // text, so the capacity must allow for it.
        char stamp[DebugLogFile::kStampCapacity];
        DebugLogFile::FormatTimeStamp(row.time, stamp);
        EXPECT_STREQ(row.expected, stamp);
    }
}

__time64_t g_now = 0;
__time64_t FixedNow() { return g_now; }

// A clock that gives g_now, for the lifetime of the object.
struct FixedClock {
    // Only the clock differs from the defaults here: other seams already in place are set aside
    // while this object lives, then put back.
    explicit FixedClock(__time64_t now) : calls(WithClock(now)) {}
    static DebugLogOsCalls WithClock(__time64_t now) {
        g_now = now;
        DebugLogOsCalls c = debuglogtest::Defaults();
        c.now = &FixedNow;
        return c;
    }
    debuglogtest::ScopedCalls calls;
};

TEST(DebugLogFile, EntryIsTheUtcLineThenTheTextInCrLfLines) {
    FixedClock clock(876855745);  // 1997-10-14 19:02:25 UTC
    DebugLog log;
    EXPECT_EQ(0, log.OutputFileText("abc"));
    // The whole file is compared, so the test needs DebugLog.txt to be absent at its start.
    EXPECT_EQ("Tue Oct 14 19:02:25 1997\r\n -> abc\r\n", ReadFile("DebugLog.txt"));
}

TEST(DebugLogFile, EntriesAreAppendedAndNothingIsCut) {
    FixedClock clock(0);
    {
        DebugLog first;
        first.OutputFileText("one");
    }
    DebugLog second;
    // FixedNow reads g_now at each call, so this moves the clock without a new seam: 61 seconds
    // gives 00:01:01.
    g_now = 61;
    second.OutputFileText("two\nlines");
    // A null text still makes an entry, with nothing after the arrow.
    second.OutputFileText(nullptr);
    const std::string long_text(100000, 'x');
    second.OutputFileText(long_text.c_str());
    EXPECT_EQ(std::string("Thu Jan  1 00:00:00 1970\r\n -> one\r\n"
                          "Thu Jan  1 00:01:01 1970\r\n -> two\r\nlines\r\n"
                          "Thu Jan  1 00:01:01 1970\r\n -> \r\n"
                          "Thu Jan  1 00:01:01 1970\r\n -> ") +
                  long_text + "\r\n",
              ReadFile("DebugLog.txt"));
}

TEST(DebugLogFile, OutputTextWritesTheFileEvenWithoutAWindow) {
    FixedClock clock(876855745);
    // A null instance rules out a window, so both entries below can only go to the file, whatever
    // the second argument asks.
    DebugLog log(nullptr, "no instance", nullptr, 100);
    EXPECT_EQ(0, log.OutputText("abc", 0));
    EXPECT_EQ(0, log.OutputText("def", 1));
    EXPECT_EQ("Tue Oct 14 19:02:25 1997\r\n -> abc\r\nTue Oct 14 19:02:25 1997\r\n -> def\r\n",
              ReadFile("DebugLog.txt"));
}

TEST(DebugLogFile, AFileThatCannotBeOpenedLosesTheEntrySilently) {
    // A directory in the file's place cannot be opened as a file.
    ASSERT_TRUE(CreateDirectoryA("DebugLog.txt", nullptr));
    DebugLog log;
    EXPECT_EQ(0, log.OutputFileText("lost"));
    EXPECT_EQ(0, log.OutputText("lost too", 1));
    // The directory is still there, so the log did not replace it with a file.
    EXPECT_NE(0u, GetFileAttributesA("DebugLog.txt") & FILE_ATTRIBUTE_DIRECTORY);
    RemoveDirectoryA("DebugLog.txt");
}

}  // namespace
