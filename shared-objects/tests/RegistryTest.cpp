#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "Registry.h"

namespace {

const char kProduct[] = "Software\\Tarvel\\Mendwell\\";

// Opens `path` below HKEY_CURRENT_USER without going through Registry; null when absent.
HKEY OpenDirect(const std::string& path, REGSAM access = KEY_READ) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool KeyExists(const std::string& path) {
    HKEY key = OpenDirect(path);
    if (key) RegCloseKey(key);
    return key != nullptr;
}

// The raw bytes of a value, read without going through Registry; false when it is absent.
bool ReadDirect(HKEY key, const char* name, std::vector<unsigned char>& bytes) {
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    bytes.assign(size + 1, 0);
    if (RegQueryValueExA(key, name, nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
        return false;
    bytes.resize(size);
    return true;
}

// A handle value is live while the registry still answers a query on it.
bool HandleIsOpen(HKEY key) {
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

const unsigned char kMark[] = {'M', 'W', 0};

struct OpenCase {
    const char* label;
    const char* subKey;
    const char* basePath;
    const char* expectedPath;  // below HKEY_CURRENT_USER
    const char* absentPath;    // a path the join must not produce (or null)
};

}  // namespace

// Each row opens a key through Registry, marks it with a value through the object, and finds
// the mark at the expected path with the object gone: the join is exact and the key persists.
TEST(Registry, JoinsBaseAndSubKeyWithoutSeparatorAndCreatesPersistentKeys) {
    const OpenCase cases[] = {
        {"base path without its trailing backslash", "Scheduler", "Software\\Tarvel\\Mendwell",
         "Software\\Tarvel\\MendwellScheduler", "Software\\Tarvel\\Mendwell\\Scheduler"},
        {"top key below the product key", "Scheduler", kProduct,
         "Software\\Tarvel\\Mendwell\\Scheduler", nullptr},
        {"two-level sub-key", "Alarms\\FrozenApp", kProduct,
         "Software\\Tarvel\\Mendwell\\Alarms\\FrozenApp", nullptr},
        {"null base path", "Software\\Other", nullptr, "Software\\Other", nullptr},
        {"null sub-key path", nullptr, "Software\\Tarvel\\Mendwell\\Context_EventLog",
         "Software\\Tarvel\\Mendwell\\Context_EventLog", nullptr},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(KeyExists(c.expectedPath));
        if (c.absentPath) {
            ASSERT_FALSE(KeyExists(c.absentPath));
        }
        {
            Registry reg(c.subKey, HKEY_CURRENT_USER, c.basePath);
            ASSERT_NE(nullptr, reg.key());
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(reg.key(), "mark", 0, REG_SZ, kMark,
                                                    sizeof kMark));
        }
        HKEY direct = OpenDirect(c.expectedPath);
        ASSERT_NE(nullptr, direct) << c.expectedPath;
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(ReadDirect(direct, "mark", bytes));
        EXPECT_EQ(std::vector<unsigned char>(kMark, kMark + sizeof kMark), bytes);
        RegCloseKey(direct);
        if (c.absentPath) {
            EXPECT_FALSE(KeyExists(c.absentPath));
        }
    }
}

// The scheduler's pattern: a child named by an event's number, opened below an open parent.
TEST(Registry, OpensChildBelowAnOpenKey) {
    Registry parent("Scheduler", HKEY_CURRENT_USER, kProduct);
    ASSERT_NE(nullptr, parent.key());
    {
        Registry child("17", parent.key(), nullptr);
        ASSERT_NE(nullptr, child.key());
        EXPECT_NE(parent.key(), child.key());
        EXPECT_EQ(1, child.SetValue("Period", REG_DWORD, kMark, 2));
    }
    HKEY direct = OpenDirect("Software\\Tarvel\\Mendwell\\Scheduler\\17");
    ASSERT_NE(nullptr, direct);
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(ReadDirect(direct, "Period", bytes));
    EXPECT_EQ(2u, bytes.size());
    RegCloseKey(direct);
}

// With no key every operation is a harmless no-op with the documented results, and the
// object can be copied and destroyed.
TEST(Registry, NullOrInvalidRootLeavesNoKey) {
    HKEY closed = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Closed", 0, nullptr,
                                             0, KEY_ALL_ACCESS, nullptr, &closed, nullptr));
    RegCloseKey(closed);
    const struct {
        const char* label;
        HKEY root;
    } roots[] = {
        {"null root", nullptr},
        {"a handle value that was never opened", reinterpret_cast<HKEY>(0x7ffc)},
        {"an unknown predefined key", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x800000f0))},
        {"a closed key", closed},
    };
    for (const auto& r : roots) {
        SCOPED_TRACE(r.label);
        Registry reg("Scheduler", r.root, kProduct);
        EXPECT_EQ(nullptr, reg.key());
        unsigned char buffer[8] = {};
        EXPECT_EQ(0, reg.GetValue("Problem", buffer, sizeof buffer));
        EXPECT_EQ(1, reg.SetValue("Problem", REG_SZ, kMark, sizeof kMark));
        Registry copy(reg);
        EXPECT_EQ(nullptr, copy.key());
    }
    EXPECT_FALSE(KeyExists("Software\\Tarvel"));
}

namespace {

struct GetCase {
    const char* label;
    const char* name;                   // value name asked for
    bool store;                         // whether the value is written first
    DWORD type;
    std::vector<unsigned char> stored;  // its raw bytes
    unsigned long capacity;             // the caller's buffer size
    int expected;                       // GetValue's result
};

std::vector<unsigned char> Bytes(const char* text, size_t count) {
    return std::vector<unsigned char>(text, text + count);
}

}  // namespace

// Every row reads into a buffer of `capacity` bytes followed by guard bytes. A byte count
// stores exactly the value; any other result leaves the whole buffer as it was.
TEST(Registry, GetValueReadsWholeValuesAndNeverPastTheBuffer) {
    const std::string path260(260, 'p');  // the longest path the event log's 261 bytes hold
    const GetCase cases[] = {
        {"missing value", "absent", false, REG_SZ, {}, 261, -1},
        {"three letters and the terminator", "Problem", true, REG_SZ, Bytes("abc", 4), 261, 4},
        {"zero-length value", "Empty", true, REG_BINARY, {}, 261, 0},
        {"DWORD exactly filling the buffer", "Period", true, REG_DWORD,
         {0x10, 0x0E, 0x00, 0x00}, 4, 4},
        {"binary one byte larger than the buffer", "Blob", true, REG_BINARY,
         {1, 2, 3, 4, 5}, 4, 0},
        {"260-character path in 261 bytes", "EventLog_Location", true, REG_SZ,
         Bytes(path260.c_str(), 261), 261, 261},
        {"261-character path in 261 bytes", "EventLog_Location", true, REG_SZ,
         Bytes((path260 + "q").c_str(), 262), 261, 0},
        {"string with no room at all", "Problem", true, REG_SZ, Bytes("abc", 4), 0, 0},
        {"null name", nullptr, false, REG_SZ, {}, 261, 0},
    };
    const unsigned char kGuard = 0xCD;
    const size_t kGuardBytes = 16;
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.label);
        Registry reg("Context_EventLog", HKEY_CURRENT_USER, kProduct);
        ASSERT_NE(nullptr, reg.key());
        if (c.store) {
            static const unsigned char kNothing = 0;
            const BYTE* data = c.stored.empty() ? &kNothing : c.stored.data();
            ASSERT_EQ(ERROR_SUCCESS,
                      RegSetValueExA(reg.key(), c.name, 0, c.type, data,
                                     static_cast<DWORD>(c.stored.size())));
        }
        std::vector<unsigned char> buffer(c.capacity + kGuardBytes, kGuard);
        int got = reg.GetValue(c.name, buffer.data(), c.capacity);
        EXPECT_EQ(c.expected, got);
        size_t written = got > 0 ? static_cast<size_t>(got) : 0;
        if (written > 0) {
            EXPECT_EQ(0, std::memcmp(c.stored.data(), buffer.data(), written));
        }
        for (size_t i = written; i < buffer.size(); ++i)
            ASSERT_EQ(kGuard, buffer[i]) << "byte " << i << " written";
        RegDeleteValueA(reg.key(), c.name);
    }
}

TEST(Registry, SetValueWritesOnlyRealDataAndReportsRefusal) {
    Registry reg("Context_EventLog", HKEY_CURRENT_USER, kProduct);
    ASSERT_NE(nullptr, reg.key());
    const unsigned char path[] = "D:\\Logs\\EventLog.dat";

    const struct {
        const char* label;
        const char* name;
        const unsigned char* data;
        unsigned long size;
    } nothingWritten[] = {
        {"size 0", "EventLog_Location", path, 0},
        {"null data", "EventLog_Location", nullptr, sizeof path},
        {"null name", nullptr, path, sizeof path},
    };
    for (const auto& c : nothingWritten) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(1, reg.SetValue(c.name, REG_SZ, c.data, c.size));
        std::vector<unsigned char> bytes;
        EXPECT_FALSE(ReadDirect(reg.key(), "EventLog_Location", bytes));
        EXPECT_FALSE(ReadDirect(reg.key(), nullptr, bytes));  // the key's default value
    }

    EXPECT_EQ(1, reg.SetValue("EventLog_Location", REG_SZ, path, sizeof path));
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(ReadDirect(reg.key(), "EventLog_Location", bytes));
    EXPECT_EQ(std::vector<unsigned char>(path, path + sizeof path), bytes);
    DWORD type = 0;
    RegQueryValueExA(reg.key(), "EventLog_Location", nullptr, &type, nullptr, nullptr);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    unsigned char back[261] = {};
    EXPECT_EQ(static_cast<int>(sizeof path), reg.GetValue("EventLog_Location", back, sizeof back));
    EXPECT_STREQ(reinterpret_cast<const char*>(path), reinterpret_cast<const char*>(back));

    // A read-only handle put in through key(HKEY): the registry refuses, and the result says so.
    HKEY own = reg.key();
    HKEY readOnly = OpenDirect("Software\\Tarvel\\Mendwell\\Context_EventLog", KEY_READ);
    ASSERT_NE(nullptr, readOnly);
    EXPECT_EQ(readOnly, reg.key(readOnly));
    EXPECT_EQ(0, reg.SetValue("Other", REG_SZ, path, sizeof path));
    EXPECT_FALSE(ReadDirect(own, "Other", bytes));
    reg.key(own);  // the object closes its own key again; the read-only one is ours
    RegCloseKey(readOnly);
}

// key(HKEY) hands the previous handle to the caller; the object closes only the one it holds.
TEST(Registry, KeySetterTransfersOwnershipOfTheNewHandleOnly) {
    HKEY previous = nullptr;
    HKEY replacement = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, nullptr,
                                             0, KEY_ALL_ACCESS, nullptr, &replacement, nullptr));
    {
        Registry reg("Scheduler", HKEY_CURRENT_USER, kProduct);
        previous = reg.key();
        ASSERT_NE(nullptr, previous);
        EXPECT_EQ(replacement, reg.key(replacement));
        EXPECT_EQ(replacement, reg.key());
    }
    EXPECT_TRUE(HandleIsOpen(previous));
    EXPECT_FALSE(HandleIsOpen(replacement));
    RegCloseKey(previous);
}

// A copy holds a handle of its own to the same key, so destroying either leaves the other
// working and no handle is closed twice.
TEST(Registry, CopyHoldsItsOwnHandleSoEachIsClosedOnce) {
    auto* source = new Registry("Scheduler", HKEY_CURRENT_USER, kProduct);
    ASSERT_NE(nullptr, source->key());
    auto* copy = new Registry(*source);
    HKEY sourceHandle = source->key();
    HKEY copyHandle = copy->key();
    ASSERT_NE(nullptr, copyHandle);
    EXPECT_NE(sourceHandle, copyHandle);

    EXPECT_EQ(1, copy->SetValue("Setting", REG_DWORD, kMark, 2));
    unsigned char back[4] = {};
    EXPECT_EQ(2, source->GetValue("Setting", back, sizeof back));  // the same key

    delete source;
    EXPECT_FALSE(HandleIsOpen(sourceHandle));
    EXPECT_TRUE(HandleIsOpen(copyHandle));
    // A key opened now may be given the freed handle value; a second close of that value by
    // the copy would take it away.
    HKEY later = OpenDirect("Software\\Tarvel", KEY_READ);
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(2, copy->GetValue("Setting", back, sizeof back));
    delete copy;
    EXPECT_FALSE(HandleIsOpen(copyHandle));
    EXPECT_TRUE(HandleIsOpen(later));
    RegCloseKey(later);
}

// Assignment changes neither side: each keeps, and later closes, its own key.
TEST(Registry, AssignmentChangesNeitherObject) {
    Registry a("Scheduler", HKEY_CURRENT_USER, kProduct);
    Registry b("Alarms\\FrozenApp", HKEY_CURRENT_USER, kProduct);
    HKEY aKey = a.key();
    HKEY bKey = b.key();
    ASSERT_NE(nullptr, aKey);
    ASSERT_NE(nullptr, bKey);
    EXPECT_EQ(&a, &(a = b));
    EXPECT_EQ(aKey, a.key());
    EXPECT_EQ(bKey, b.key());
}
