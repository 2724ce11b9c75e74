// The registry layer's typed readers and the rule of the loop intervals: a table of stored
// values per reader, each row checking the result and that a failed read leaves the output as
// it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RegistryFaults.h"
#include "registry/RegistryAccess.h"

namespace {

using namespace mendwell::registry;

const char kName[] = "Value";
// All tests share this one path, so only the newest StoredValueKey can be relied on at a time.
const char kKeyPath[] = "Software\\Tarvel\\Mendwell\\TypedReads";

// One stored value: absent, or its type and bytes as the registry holds them.
struct Stored {
    // When false, no value is written and the type is unused.
    bool present;
    DWORD type;
    // The string's length is the stored size. Bytes containing zeros need the constructor that
    // takes a length, since a plain literal would stop at its first zero.
    std::string bytes;
};

// Shifting makes the byte order independent of the host: 60 gives 3C 00 00 00 and 0x80000000 gives
// 00 00 00 80.
std::string Le32(std::uint32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
    return bytes;
}

// Adds the terminating zero to the stored bytes, so "abc" is stored as 4 bytes.
std::string Text(const std::string& text) { return text + std::string(1, '\0'); }

// A fresh key holding `stored` as the value kName (written with advapi32, not the layer).
class StoredValueKey {
public:
    // Deleting first keeps a value left by an earlier row from showing up in an "absent" row. The
    // result is ignored because the key may not exist yet. The checks are EXPECT, as gtest's
    // ASSERT macros cannot be used in a constructor.
    explicit StoredValueKey(const Stored& stored) {
        RegDeleteKeyA(HKEY_CURRENT_USER, kKeyPath);
        EXPECT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, kKeyPath, m_key));
        if (stored.present) {
            EXPECT_EQ(ERROR_SUCCESS,
                      RegSetValueExA(m_key.get(), kName, 0, stored.type,
                                     reinterpret_cast<const BYTE*>(stored.bytes.data()),
                                     static_cast<DWORD>(stored.bytes.size())));
        }
    }
    HKEY get() const { return m_key.get(); }

private:
    UniqueKey m_key;
};

struct NumberRow {
    const char* label;
    Stored stored;
    DWORD type;  // asked for
    bool read;
    // Rows with read false hold 0 as a filler; it is never compared.
    std::int32_t value;  // when read
};

}  // namespace

TEST(RegistryTypedReads, Int32ReadsExactlyFourBytesAndOtherwiseKeepsTheOutput) {
    // With kAnyType only the length decides: 4 bytes are read, while 0, 2, 3, 5 or 8 are refused.
    // The text "abc" with its zero is exactly 4 bytes, so only the type test can refuse it.
    const NumberRow rows[] = {
        {"absent", {false, 0, ""}, kAnyType, false, 0},
        {"0", {true, REG_DWORD, Le32(0)}, kAnyType, true, 0},
        {"1", {true, REG_DWORD, Le32(1)}, kAnyType, true, 1},
        {"-1", {true, REG_DWORD, Le32(0xFFFFFFFFu)}, kAnyType, true, -1},
        {"INT_MAX", {true, REG_DWORD, Le32(INT_MAX)}, kAnyType, true, INT_MAX},
        {"INT_MIN", {true, REG_DWORD, Le32(0x80000000u)}, kAnyType, true, INT_MIN},
        {"REG_BINARY of 4 bytes, any type", {true, REG_BINARY, Le32(60)}, kAnyType, true, 60},
        {"REG_BINARY where REG_DWORD is asked", {true, REG_BINARY, Le32(60)}, REG_DWORD, false, 0},
        {"REG_DWORD where REG_DWORD is asked", {true, REG_DWORD, Le32(60)}, REG_DWORD, true, 60},
        {"empty", {true, REG_BINARY, ""}, kAnyType, false, 0},
        {"2 bytes", {true, REG_BINARY, std::string("\x05\x00", 2)}, kAnyType, false, 0},
        {"3 bytes", {true, REG_BINARY, std::string("\x05\x00\x00", 3)}, kAnyType, false, 0},
        {"5 bytes", {true, REG_BINARY, Le32(5) + std::string(1, '\0')}, kAnyType, false, 0},
        {"8 bytes", {true, REG_QWORD, std::string(8, '\0')}, kAnyType, false, 0},
        {"a text of 4 bytes, REG_DWORD asked", {true, REG_SZ, Text("abc")}, REG_DWORD, false, 0},
    };
    for (const NumberRow& row : rows) {
        SCOPED_TRACE(row.label);
        StoredValueKey key(row.stored);
        // No row expects this pattern, so an untouched output cannot be mistaken for one that was
        // set to 0.
        std::int32_t value = 0x5A5A5A5A;
        EXPECT_EQ(row.read, ReadInt32(key.get(), kName, value, row.type));
        EXPECT_EQ(row.read ? row.value : 0x5A5A5A5A, value);

        std::uint32_t date = 0xA5A5A5A5u;
        EXPECT_EQ(row.read, ReadDate32(key.get(), kName, date, row.type));
        // The same bits are expected without a sign: the -1 row must give 0xFFFFFFFF here.
        EXPECT_EQ(row.read ? static_cast<std::uint32_t>(row.value) : 0xA5A5A5A5u, date);
    }
}

TEST(RegistryTypedReads, Date32GivesTheStoredLowBitsLeastSignificantByteFirst) {
    // 1 January 1970 00:01:00 UTC is stored as 3C 00 00 00.
    StoredValueKey key({true, REG_BINARY, std::string("\x3C\x00\x00\x00", 4)});
    std::uint32_t date = 0;
    ASSERT_TRUE(ReadDate32(key.get(), kName, date, REG_BINARY));
    EXPECT_EQ(60u, date);
    // Four different bytes show up any wrong order, and the last has its top bit set, so the
    // result also exceeds INT_MAX. Making this object deletes the key that the first one holds
    // open, so only the new one is read from here on.
    StoredValueKey later({true, REG_BINARY, std::string("\x01\x02\x03\x84", 4)});
    ASSERT_TRUE(ReadDate32(later.get(), kName, date));
    EXPECT_EQ(0x84030201u, date);
}

// Two limits are tested apart. The stored value may take at most 8 bytes, and the text needs room
// for its zero: 7 letters and a zero fit, 8 letters without a zero do not, and 9 bytes are refused
// even though their text is only "ab".
TEST(RegistryTypedReads, TextReadsUpToCapacityLessOneAndOtherwiseKeepsTheBuffer) {
    const DWORD kCapacity = 8;  // up to 7 characters
    const struct {
        const char* label;
        Stored stored;
        DWORD type;
        bool read;
        const char* text;
    } rows[] = {
        {"absent", {false, 0, ""}, kAnyType, false, nullptr},
        {"empty text", {true, REG_SZ, Text("")}, kAnyType, true, ""},
        {"empty value", {true, REG_SZ, ""}, kAnyType, true, ""},
        {"1 character", {true, REG_SZ, Text("a")}, kAnyType, true, "a"},
        {"7 characters: the most", {true, REG_SZ, Text("abcdefg")}, kAnyType, true, "abcdefg"},
        {"8 characters: too long", {true, REG_SZ, Text("abcdefgh")}, kAnyType, false, nullptr},
        {"8 bytes without a zero: too long", {true, REG_BINARY, "abcdefgh"}, kAnyType, false,
         nullptr},
        {"7 bytes without a zero", {true, REG_BINARY, "abcdefg"}, kAnyType, true, "abcdefg"},
        // An event's fixed field: the text, its zero, and bytes that carry no meaning.
        {"a fixed field: the text ends at its first zero",
         {true, REG_SZ, std::string("ab\0xyzu\0", 8)}, kAnyType, true, "ab"},
        {"longer than the buffer, though its text is short",
         {true, REG_SZ, std::string("ab\0xyzuv\0", 9)}, kAnyType, false, nullptr},
        {"REG_SZ asked, REG_SZ stored", {true, REG_SZ, Text("abc")}, REG_SZ, true, "abc"},
        {"REG_SZ asked, REG_BINARY stored", {true, REG_BINARY, Text("abc")}, REG_SZ, false,
         nullptr},
        {"REG_SZ asked, REG_DWORD stored", {true, REG_DWORD, Le32(0x636261)}, REG_SZ, false,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        StoredValueKey key(row.stored);
        // Four bytes more than the reader is told about, so that an overrun lands in the array and
        // is seen.
        char text[kCapacity + 4];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(row.read, ReadText(key.get(), kName, text, kCapacity, row.type));
        if (row.read) {
            // Compares up to the first zero only; what follows it within the capacity is left
            // open.
            EXPECT_STREQ(row.text, text);
        } else {
            // Even the first byte must be unchanged: a failed read may not blank the buffer to an
            // empty string.
            for (size_t i = 0; i < sizeof text; ++i) ASSERT_EQ('#', text[i]) << "byte " << i;
        }
        // Never a byte past the capacity.
        for (size_t i = kCapacity; i < sizeof text; ++i) ASSERT_EQ('#', text[i]) << "byte " << i;
    }
}

// No key, no name, no buffer: nothing is read and nothing is written.
TEST(RegistryTypedReads, NothingIsReadWithoutKeyNameOrBuffer) {
    // The stored value is a valid one, so each refusal below comes from the missing argument
    // alone.
    StoredValueKey key({true, REG_DWORD, Le32(7)});
    std::int32_t value = 3;
    EXPECT_FALSE(ReadInt32(nullptr, kName, value));
    EXPECT_FALSE(ReadInt32(key.get(), nullptr, value));
    EXPECT_EQ(3, value);
    char text[4] = "xyz";
    EXPECT_FALSE(ReadText(key.get(), kName, nullptr, 4));
    // With capacity 0 there is no room even for the terminating zero.
    EXPECT_FALSE(ReadText(key.get(), kName, text, 0));
    EXPECT_FALSE(ReadText(nullptr, kName, text, 4));
    EXPECT_STREQ("xyz", text);
}

// A read the registry refuses fails as a missing value does, and leaves the output.
TEST(RegistryTypedReads, RefusedReadsKeepTheOutput) {
    // The value is present and readable, so only the rule can make the reads fail.
    StoredValueKey key({true, REG_DWORD, Le32(7)});
    for (LONG error : {ERROR_ACCESS_DENIED, ERROR_KEY_DELETED, ERROR_MORE_DATA}) {
        SCOPED_TRACE(error);
        // Made anew for each error: the counters start at 0, and no earlier rule is there to win
        // over the new one.
        RegistryFaults faults;
        // Only reads into a buffer fail; a query for the size alone would still succeed.
        faults.Fail(RegistryFaults::kQueryData, kName, error);
        std::int32_t value = 3;
        std::uint32_t date = 4;
        char text[8] = "xyz";
        EXPECT_FALSE(ReadInt32(key.get(), kName, value));
        EXPECT_FALSE(ReadDate32(key.get(), kName, date));
        EXPECT_FALSE(ReadText(key.get(), kName, text, sizeof text));
        // Shares its output with ReadInt32 above, so the check for 3 covers both.
        EXPECT_FALSE(ReadLoopSeconds(key.get(), kName, value));
        EXPECT_EQ(3, value);
        EXPECT_EQ(4u, date);
        EXPECT_STREQ("xyz", text);
        // Four readers, four failed reads: each one reached the rule, and none tried again, not
        // even after ERROR_MORE_DATA.
        EXPECT_EQ(4, faults.failed(RegistryFaults::kQueryData));
    }
}

// "Signed seconds; missing or negative ends": the rule the engine's idle interval and the
// scanner's interval share, read from the registry and judged from stored bytes alike.
TEST(RegistryTypedReads, LoopSecondsGoOnFromZeroUpAndEndWhenMissingUnreadableOrNegative) {
    // The negative rows hold 4 well-formed bytes that ReadInt32 accepts, so it is the sign that
    // ends the loop there. Zero is the lowest value that goes on.
    const NumberRow rows[] = {
        {"missing: ends", {false, 0, ""}, kAnyType, false, 0},
        {"-1: ends", {true, REG_DWORD, Le32(0xFFFFFFFFu)}, kAnyType, false, 0},
        {"INT_MIN: ends", {true, REG_DWORD, Le32(0x80000000u)}, kAnyType, false, 0},
        {"0: goes on", {true, REG_DWORD, Le32(0)}, kAnyType, true, 0},
        {"1: goes on", {true, REG_DWORD, Le32(1)}, kAnyType, true, 1},
        {"INT_MAX: goes on", {true, REG_DWORD, Le32(INT_MAX)}, kAnyType, true, INT_MAX},
        {"REG_BINARY 60: the type is not tested", {true, REG_BINARY, Le32(60)}, kAnyType, true,
         60},
        {"2 bytes: ends", {true, REG_BINARY, std::string("\x05\x00", 2)}, kAnyType, false, 0},
        {"8 bytes: ends", {true, REG_BINARY, std::string(8, '\0')}, kAnyType, false, 0},
        {"empty: ends", {true, REG_BINARY, ""}, kAnyType, false, 0},
    };
    for (const NumberRow& row : rows) {
        SCOPED_TRACE(row.label);
        StoredValueKey key(row.stored);
        std::int32_t seconds = 0x5A5A5A5A;
        EXPECT_EQ(row.read, ReadLoopSeconds(key.get(), kName, seconds));
        EXPECT_EQ(row.read ? row.value : 0x5A5A5A5A, seconds);

        // A fresh output, so the result of the registry read cannot satisfy the checks below.
        std::int32_t judged = 0x5A5A5A5A;
        // The same row judged without the registry. The missing and the empty row both pass size 0
        // and differ in the present flag; both must end the loop.
        EXPECT_EQ(row.read, LoopSecondsFromStored(row.stored.present, row.stored.bytes.data(),
                                                  static_cast<DWORD>(row.stored.bytes.size()),
                                                  judged));
        EXPECT_EQ(row.read ? row.value : 0x5A5A5A5A, judged);
    }
}
