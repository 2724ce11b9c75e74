/*
 * Checks how an Event is saved to and loaded from six values of one registry key under
 * HKEY_CURRENT_USER. A typical test opens the key with EventKey, fills it through WriteEvent or
 * plants exact bytes with SetRaw, then calls ReadEvent on a Sentinel event and compares the
 * fields. Both calls return 1 on success and 0 on failure, and a failed read must leave the event
 * as it was. Because the tests share that key, those that expect a value or the key itself to be
 * missing need it absent when they start. Dates get the most rows: only 4 bytes are stored, so the
 * time of the read decides which date they mean.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Event.h"
#include "Registry.h"
#include "RegistryFaults.h"
#include "SchedulerKeys.h"
#include "testsupport/Caller.h"

using schedtest::GetRaw;
using schedtest::Le32;
using schedtest::SetRaw;

namespace {

// Ends in a backslash because "Scheduler\\1" follows it directly; RefusedWritesReportFailure
// spells out the joined path and has to change along with this.
const char kBase[] = "Software\\Tarvel\\Mendwell\\";
const char kKey[] = "1";  // the event key below the scheduler key
// Written out here rather than taken from the engine's table of event values, so that a
// wrong table fails these tests.
const char* const kValueNames[] = {
    "Description", "Next Schedule Date", "Last Schedule Date", "Problem",
    "Period",      "Execute If Past"};

// The event's key, opened (or created) the way the scheduler opens it.
Registry EventKey() { return Registry("Scheduler\\1", HKEY_CURRENT_USER, kBase); }

// The two dates lie 3600 seconds apart, the same as the period. Keep every field different from
// Sentinel(), or a field that a read skipped or wrongly changed could go unnoticed.
Event Sample() {
    return Event("disk check", CTime(1700000000), 3600, CTime(1699996400), "Disk is full", 1);
}

// Uses EXPECT rather than ASSERT, so one call reports each field that differs instead of stopping
// at the first.
void ExpectSameFields(const Event& actual, const Event& expected, testsupport::Caller caller = {}) {
    // Must be a named object: it then lives to the end of the function, while an unnamed temporary
    // would be gone before the first check.
    const testsupport::CallerTrace trace(caller);
    EXPECT_STREQ(expected.description(), actual.description());
    EXPECT_EQ(expected.nextrun().GetTime(), actual.nextrun().GetTime());
    EXPECT_EQ(expected.lastrun().GetTime(), actual.lastrun().GetTime());
    EXPECT_STREQ(expected.problem(), actual.problem());
    EXPECT_EQ(expected.period(), actual.period());
    EXPECT_EQ(expected.executeifpast(), actual.executeifpast());
}

// Mostly used as times of reading. Four bytes repeat every 4294967296 seconds, about 136 years, so
// the same stored bytes give different dates when read at k1990, k2026 or k2100.
const long long k1990 = 631152000;     // 1990-01-01 00:00:00 UTC
const long long k2023 = 1700000000;    // 2023-11-14 22:13:20 UTC
const long long k2026 = 1798000000;    // 2026-12-23 04:26:40 UTC
const long long k2038 = 0x80000000LL;  // 2038-01-19 03:14:08 UTC, the first unsigned second
const long long k2100 = 4102444800LL;  // 2100-01-01 00:00:00 UTC

// A target whose every field differs from Sample(), to see what a read changes.
Event Sentinel() { return Event("old", CTime(5), 7, CTime(3), "old problem", 9); }

TEST(EventRegistryForm, RoundTripKeepsAllSixFields) {
    struct Row {
        const char* name;
        Event event;
        // Has to lie within 2^31 seconds, about 68 years, of both dates in the row. For example,
        // 0x100000010 is 192522512 seconds after k2100 and comes back whole, but it is 2594967312
        // seconds after k2023, where its stored value 16 would read as 16 seconds past the epoch.
        long long readAt;  // the time of the read, which the stored dates are read near
    };
    const Row rows[] = {
        {"ordinary", Sample(), k2023},
        {"empty texts, zero numbers, epoch", Event("", CTime(0), 0, CTime(0), "", 0), k2023},
        {"negative period", Event("d", CTime(60), -5, CTime(60), "p", 0), k2023},
        {"dates after 2038, read in 2023",
         Event("d", CTime(2208988800LL), 86400, CTime(0x80000000LL), "p", 1), k2023},
        {"2106, beyond 32 bits, read in 2100",
         Event("d", CTime(0xFFFFFFFFLL), 1, CTime(0x100000010LL), "p", 0), k2100},
        {"before 1970, read in 1990", Event("d", CTime(-1), 1, CTime(-86400), "p", 0), k1990},
        {"259 characters", Event(CString('d', 259), CTime(1), 1, CTime(1), CString('p', 259), 0),
         k2023},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The write works on a copy, so row.event stays an untouched record of what the read must
        // return.
        Event source = row.event;
        Registry key = EventKey();
        ASSERT_EQ(1, source.WriteEvent(key));
        Event read = Sentinel();
        ASSERT_EQ(1, read.ReadEvent(key, CTime(row.readAt)));
        ExpectSameFields(read, row.event);
    }
}

// The texts here are 1 and 7 characters long, yet both values must take 260 bytes: the stored size
// doesn't depend on the content.
TEST(EventRegistryForm, WritesSixValuesWithFixedTypesAndSizes) {
    Event event("d", CTime(60), 300, CTime(0), "problem", 0);
    Registry key = EventKey();
    ASSERT_EQ(1, event.WriteEvent(key));

    // Both arrays run parallel to kValueNames; reordering one without the others checks a value
    // against the wrong type or size.
    const DWORD types[] = {REG_SZ, REG_BINARY, REG_BINARY, REG_SZ, REG_DWORD, REG_DWORD};
    const size_t sizes[] = {260, 4, 4, 260, 4, 4};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kValueNames[i]);
        DWORD type = 0;
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(GetRaw(kKey, kValueNames[i], &type, &bytes));
        EXPECT_EQ(types[i], type);
        EXPECT_EQ(sizes[i], bytes.size());
    }
}

// Dates and their stored 4 bytes: the low 32 bits of the second count, least significant
// byte first.
struct DateRow {
    const char* when;
    long long seconds;
    unsigned char stored[4];
};

// Some rows share their bytes on purpose. 1901-12-13 and 2038-01-19 03:14:08 are both 00 00 00 80,
// and the epoch and 2106-02-07 06:28:16 are both all zero, because each pair is exactly 2^32
// seconds apart. In the last row, 32503680000 less 7 times 2^32 leaves 2438908928, or 0x915ECC00.
const DateRow kDates[] = {
    {"1901-12-13 20:45:52, the first signed 32-bit second",
     -0x80000000LL,
     {0x00, 0x00, 0x00, 0x80}},
    {"1969-12-31 23:59:59, one second before the epoch", -1, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"1970-01-01 00:00:00, the epoch", 0, {0x00, 0x00, 0x00, 0x00}},
    {"1970-01-01 00:01:00, one minute past the epoch", 60, {0x3C, 0x00, 0x00, 0x00}},
    {"2023-11-14 22:13:20", 1700000000, {0x00, 0xF1, 0x53, 0x65}},
    {"2038-01-19 03:14:07, the last signed 32-bit second", 0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    {"2038-01-19 03:14:08, one second later", 0x80000000LL, {0x00, 0x00, 0x00, 0x80}},
    {"2040-01-01 00:00:00", 2208988800LL, {0x80, 0x7E, 0xAA, 0x83}},
    {"2106-02-07 06:28:15, the last unsigned 32-bit second",
     0xFFFFFFFFLL,
     {0xFF, 0xFF, 0xFF, 0xFF}},
    {"2106-02-07 06:28:16, one second later", 0x100000000LL, {0x00, 0x00, 0x00, 0x00}},
    {"3000-01-01 00:00:00", 32503680000LL, {0x00, 0xCC, 0x5E, 0x91}},
};

TEST(EventRegistryForm, DatesAreStoredAsTheirLow32BitsLeastSignificantByteFirst) {
    for (const DateRow& row : kDates) {
        SCOPED_TRACE(row.when);
        const std::vector<unsigned char> stored(row.stored, row.stored + 4);

        Event event("d", CTime(row.seconds), 1, CTime(row.seconds), "p", 0);
        Registry key = EventKey();
        ASSERT_EQ(1, event.WriteEvent(key));
        std::vector<unsigned char> next, last;
        ASSERT_TRUE(GetRaw(kKey, "Next Schedule Date", nullptr, &next));
        ASSERT_TRUE(GetRaw(kKey, "Last Schedule Date", nullptr, &last));
        EXPECT_EQ(stored, next);
        EXPECT_EQ(stored, last);

        // And back, read a day later: bytes an editor wrote read as that date.
        SetRaw(kKey, "Next Schedule Date", REG_BINARY, stored);
        // Both dates are planted again as raw bytes, so the read below rests on the table's bytes
        // and not on what WriteEvent produced.
        SetRaw(kKey, "Last Schedule Date", REG_BINARY, stored);
        Event read = Sentinel();
        // The time of the read moves with the row. With one fixed time, the rows that share bytes
        // could not all come back as their own date.
        ASSERT_EQ(1, read.ReadEvent(key, CTime(row.seconds + 86400)));
        EXPECT_EQ(row.seconds, read.nextrun().GetTime());
        EXPECT_EQ(row.seconds, read.lastrun().GetTime());
    }
}

// A stored count n stands for n plus any multiple of 2^32, and the read picks the candidate
// nearest to readAt. For 0xC0000000 read in 1990, 3221225472 is 2590073472 seconds ahead, while
// subtracting 2^32 gives -1073741824, only 1704893824 seconds back, so the 1935 date wins. When
// two candidates are equally far, the earlier one is taken: stored 0 read at k2038 is 2^31 seconds
// from both 0 and 2^32 and gives 0.
TEST(EventRegistryForm, StoredDatesReadAsTheSecondNearestToTheTimeOfTheRead) {
    const struct {
        const char* name;
        // Given as a number, while the row names list the bytes in stored order: "00 00 00 80" is
        // 0x80000000. Le32 makes the bytes.
        std::uint32_t stored;
        long long readAt;
        long long seconds;
    } rows[] = {
        // Today: the dates editors have always written keep their meaning.
        {"FF FF FF FF today is 1969, a date long past", 0xFFFFFFFF, k2026, -1},
        {"00 00 00 80 today is 2038", 0x80000000, k2026, k2038},
        {"00 00 00 00 today is the epoch", 0, k2026, 0},
        {"2023 today is 2023", 1700000000, k2026, 1700000000},
        {"00 00 00 C0 in 1990 is 1935, as a signed count", 0xC0000000, k1990, -0x40000000LL},
        // Around 2038.
        {"16 s past the epoch, read 100 s before 2038", 16, k2038 - 100, 16},
        {"00 00 00 00 read at 2038-01-19 03:14:08: half the range either way, the past one", 0,
         k2038, 0},
        {"00 00 00 00 read one second later wraps forward to 2106", 0, k2038 + 1, 0x100000000LL},
        {"FF FF FF 7F read in 2040 is 2038", 0x7FFFFFFF, 2208988800LL, 0x7FFFFFFF},
        {"2040 read just after 2038 is 2040", 0x83AA7E80, k2038 + 10, 2208988800LL},
        // Later: small counts are past 2106.
        {"FF FF FF FF in 2100 is 2106", 0xFFFFFFFF, k2100, 0xFFFFFFFFLL},
        {"3C 00 00 00 in 2100 is one minute past 2106-02-07 06:28:16", 60, k2100,
         0x100000000LL + 60},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All six values are planted, since a single missing one would fail the read before the
        // dates could be compared. The texts, period and flag are only filler here.
        SetRaw(kKey, "Description", REG_SZ, std::vector<unsigned char>(260, 0));
        SetRaw(kKey, "Next Schedule Date", REG_BINARY, Le32(row.stored));
        SetRaw(kKey, "Last Schedule Date", REG_BINARY, Le32(row.stored));
        SetRaw(kKey, "Problem", REG_SZ, std::vector<unsigned char>(260, 0));
        SetRaw(kKey, "Period", REG_DWORD, Le32(1));
        SetRaw(kKey, "Execute If Past", REG_DWORD, Le32(0));
        Registry key = EventKey();
        Event read = Sentinel();
        ASSERT_EQ(1, read.ReadEvent(key, CTime(row.readAt)));
        EXPECT_EQ(row.seconds, read.nextrun().GetTime());
        EXPECT_EQ(row.seconds, read.lastrun().GetTime());
    }
}

TEST(EventRegistryForm, ReadWithoutATimeReadsNearTheCurrentTime) {
    // Whatever the year the test runs in: a date a day either side of now reads as itself.
    for (long long offset : {-86400LL, 86400LL}) {
        SCOPED_TRACE(offset);
        // Taken from the clock on each pass, because the one-argument ReadEvent chooses the date
        // nearest to the current time.
        const long long when = CTime::GetCurrentTime().GetTime() + offset;
        Event event("d", CTime(when), 1, CTime(when), "p", 0);
        Registry key = EventKey();
        ASSERT_EQ(1, event.WriteEvent(key));
        Event read = Sentinel();
        ASSERT_EQ(1, read.ReadEvent(key));
        EXPECT_EQ(when, read.nextrun().GetTime());
    }
}

TEST(EventRegistryForm, TextsAreStoredIn260BytesAndCutTo259Characters) {
    // The lengths sit around the limit: 259 characters and a terminator fill the 260 bytes
    // exactly, so 258 and 259 are kept whole while 260, 261 and 1000 are all cut to 259.
    for (int length : {0, 1, 258, 259, 260, 261, 1000}) {
        SCOPED_TRACE(length);
        const CString description('d', length);
        const CString problem('p', length);
        Event event(description, CTime(1), 1, CTime(1), problem, 0);
        Registry key = EventKey();
        ASSERT_EQ(1, event.WriteEvent(key));

        const size_t kept = length < 259 ? static_cast<size_t>(length) : 259;
        for (const char* name : {"Description", "Problem"}) {
            SCOPED_TRACE(name);
            // Comparing all 260 bytes also proves that the space after the text is zeroed and
            // carries no leftovers from memory or from the longer or shorter text before it.
            std::vector<unsigned char> expected(260, 0);  // the text, then zero bytes
            std::fill(expected.begin(), expected.begin() + kept, name[0] == 'D' ? 'd' : 'p');
            std::vector<unsigned char> stored;
            ASSERT_TRUE(GetRaw(kKey, name, nullptr, &stored));
            EXPECT_EQ(expected, stored);
        }
        Event read = Sentinel();
        ASSERT_EQ(1, read.ReadEvent(key));
        EXPECT_EQ(static_cast<int>(kept), read.description().GetLength());
        EXPECT_STREQ(CString('p', static_cast<int>(kept)), read.problem());
    }
}

TEST(EventRegistryForm, StoredTextsReadUpToTheirTerminatorAndNeverPast260Bytes) {
    struct Row {
        const char* name;
        DWORD type;
        std::vector<unsigned char> stored;
        std::string expected;
    };
    // With no zero byte anywhere, the text has to be ended by the reader, which leaves 259 of the
    // 260 characters.
    std::vector<unsigned char> full(260, 'x');
    std::vector<unsigned char> early(260, 'y');
    early[0] = 'a';
    early[1] = 'b';
    early[2] = '\0';  // "ab", then bytes that carry no meaning
    // An empty value differs from a missing one: it reads as an empty text and the read succeeds,
    // whereas a missing value fails the read. The type makes no difference to the result, as the
    // REG_BINARY row shows.
    const Row rows[] = {
        {"260 bytes without a terminator", REG_SZ, full, std::string(259, 'x')},
        {"the same stored as binary", REG_BINARY, full, std::string(259, 'x')},
        {"a terminator, then leftovers", REG_SZ, early, "ab"},
        {"a short value with its terminator", REG_SZ, {'h', 'i', 0}, "hi"},
        {"an empty value", REG_SZ, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Event source = Sample();
        Registry key = EventKey();
        // Supplies the other four values, without which the read would fail whatever the texts
        // hold.
        ASSERT_EQ(1, source.WriteEvent(key));
        SetRaw(kKey, "Description", row.type, row.stored);
        SetRaw(kKey, "Problem", row.type, row.stored);
        Event read = Sentinel();
        ASSERT_EQ(1, read.ReadEvent(key));
        EXPECT_STREQ(row.expected.c_str(), read.description());
        EXPECT_STREQ(row.expected.c_str(), read.problem());
    }
}

TEST(EventRegistryForm, AnyOfTheSixValuesMissingFailsTheReadAndChangesNothing) {
    for (const char* missing : kValueNames) {
        SCOPED_TRACE(missing);
        Event source = Sample();
        Registry key = EventKey();
        ASSERT_EQ(1, source.WriteEvent(key));
        schedtest::DeleteRaw(kKey, missing);
        Event read = Sentinel();
        EXPECT_EQ(0, read.ReadEvent(key));
        // Comparing all six fields catches a read that assigns them one by one and gives up
        // halfway, which would leave a mix of old and new values.
        ExpectSameFields(read, Sentinel());
    }
}

// Size alone causes these failures, not the REG_BINARY type, since other tests read numbers and
// texts stored as binary. The rows of 5 and 261 bytes are one byte over the limit.
TEST(EventRegistryForm, ValuesLargerThanTheirFieldFailTheRead) {
    const struct {
        const char* value;
        size_t size;
    } rows[] = {
        {"Period", 8},  // a REG_QWORD-sized period
        {"Execute If Past", 5},
        {"Next Schedule Date", 8},  // a 64-bit date
        {"Last Schedule Date", 5},
        {"Description", 261},
        {"Problem", 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Event source = Sample();
        Registry key = EventKey();
        ASSERT_EQ(1, source.WriteEvent(key));
        SetRaw(kKey, row.value, REG_BINARY, std::vector<unsigned char>(row.size, 'z'));
        Event read = Sentinel();
        EXPECT_EQ(0, read.ReadEvent(key));
        ExpectSameFields(read, Sentinel());
    }
}

// The Sentinel holds 7, 5 and 9 in these three fields, so a number left unset would show. Bytes 10
// 0E are completed to 10 0E 00 00, which is 0x0E10 or 3600.
TEST(EventRegistryForm, ShorterNumbersReadAsIfZeroBytesFilledTheRest) {
    Event source = Sample();
    Registry key = EventKey();
    ASSERT_EQ(1, source.WriteEvent(key));
    SetRaw(kKey, "Period", REG_BINARY, {0x10, 0x0E});        // 3600, in 2 bytes
    SetRaw(kKey, "Next Schedule Date", REG_BINARY, {0x3C});  // 60, in 1 byte
    SetRaw(kKey, "Execute If Past", REG_BINARY, {});         // nothing: 0
    Event read = Sentinel();
    ASSERT_EQ(1, read.ReadEvent(key));
    EXPECT_EQ(3600, read.period());
    EXPECT_EQ(60, read.nextrun().GetTime());
    EXPECT_EQ(0, read.executeifpast());
}

// A null root leaves the Registry without a key. Both calls must then return 0, leave the event
// alone and not create the key as a side effect.
TEST(EventRegistryForm, WithoutAnOpenKeyNothingIsReadOrWritten) {
    Registry none("Scheduler\\1", nullptr, kBase);
    ASSERT_EQ(nullptr, none.key());
    Event event = Sample();
    EXPECT_EQ(0, event.WriteEvent(none));
    EXPECT_EQ(0, event.ReadEvent(none));
    ExpectSameFields(event, Sample());
    EXPECT_FALSE(schedtest::KeyExists(kKey));
}

TEST(EventRegistryForm, RefusedWritesReportFailure) {
    // RegOpenKeyExA opens only keys that already exist, so the key is created first.
    schedtest::CreateKey(kKey);
    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Scheduler\\1", 0,
                            KEY_READ, &readOnly));
    Registry key(nullptr, nullptr, nullptr);
    // KEY_READ doesn't include the right to set values, so the registry itself refuses each write
    // made through this handle.
    key.key(readOnly);  // closed by `key`
    Event event = Sample();
    EXPECT_EQ(0, event.WriteEvent(key));
    EXPECT_FALSE(GetRaw(kKey, "Description", nullptr, nullptr));
}

// A write that the registry refuses for one value fails the save; the other five values are
// still written.
TEST(EventRegistryForm, OneRefusedValueFailsTheSaveAndTheOthersAreStillWritten) {
    for (const char* refused : kValueNames) {
        SCOPED_TRACE(refused);
        Registry key = EventKey();
        // Made anew for each row, so the call and failure counts below cover one WriteEvent only.
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kSetValue, refused, ERROR_ACCESS_DENIED);
        Event event = Sample();
        EXPECT_EQ(0, event.WriteEvent(key));
        // Six calls with one failure show that the save goes on past the refused value instead of
        // stopping there.
        EXPECT_EQ(6, faults.calls(RegistryFaults::kSetValue));
        EXPECT_EQ(1, faults.failed(RegistryFaults::kSetValue));
        for (const char* name : kValueNames) {
            SCOPED_TRACE(name);
            // Compares pointers, not text, which works because both names come from kValueNames.
            // The value must exist exactly when it isn't the refused one.
            EXPECT_EQ(name != refused, GetRaw(kKey, name, nullptr, nullptr));
        }
        ExpectSameFields(event, Sample());
        // Otherwise "Problem", written in the first row, would still be there in the fourth, where
        // it is the refused value and must be missing.
        schedtest::DeleteKey(kKey);  // the next row starts without values
    }
}

// A value that is there but cannot be read fails the read as a missing one does, and the
// event keeps every field.
TEST(EventRegistryForm, OneUnreadableValueFailsTheReadAndChangesNothing) {
    Event source = Sample();
    // One save serves all 18 combinations of value and error, because reading leaves the stored
    // values as they are.
    Registry key = EventKey();
    ASSERT_EQ(1, source.WriteEvent(key));
    for (const char* unreadable : kValueNames) {
        for (LONG error : {ERROR_ACCESS_DENIED, ERROR_MORE_DATA, ERROR_KEY_DELETED}) {
            SCOPED_TRACE(std::string(unreadable) + ", error " + std::to_string(error));
            // Scoped to the inner loop, so no fault is left in force for the plain read after the
            // loops.
            RegistryFaults faults;
            faults.Fail(RegistryFaults::kQueryData, unreadable, error);
            Event read = Sentinel();
            EXPECT_EQ(0, read.ReadEvent(key, CTime(k2023)));
            // Shows that the injected fault was really reached, so the 0 above is not due to some
            // other failure.
            EXPECT_EQ(1, faults.failed(RegistryFaults::kQueryData));
            ExpectSameFields(read, Sentinel());
        }
    }
    Event read = Sentinel();
    EXPECT_EQ(1, read.ReadEvent(key, CTime(k2023)));  // and with nothing failing it reads
    ExpectSameFields(read, Sample());
}

TEST(EventDefaults, NewEventHasNotRunYetAndIsDueNow) {
    // The clock is read on both sides of the constructor, because the second can change in
    // between; the bounds are inclusive since all three times usually fall in the same second.
    const __time64_t before = CTime::GetCurrentTime().GetTime();
    Event event;
    const __time64_t after = CTime::GetCurrentTime().GetTime();
    EXPECT_EQ(0, event.lastrun().GetTime());
    EXPECT_GE(event.nextrun().GetTime(), before);
    EXPECT_LE(event.nextrun().GetTime(), after);
    EXPECT_EQ(0, event.period());

    Registry key = EventKey();
    ASSERT_EQ(1, event.WriteEvent(key));
    std::vector<unsigned char> last;
    ASSERT_TRUE(GetRaw(kKey, "Last Schedule Date", nullptr, &last));
    // A last run of 0, the epoch, is how an event that has not run yet is stored: four zero bytes.
    EXPECT_EQ(Le32(0), last);
}

}  // namespace
