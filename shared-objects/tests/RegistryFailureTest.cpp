// Registry's results when the registry itself fails a call, forced through the registry
// layer's table of calls, and how many handles the objects open and close.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "Registry.h"
#include "RegistryFaults.h"

namespace {

const char kProduct[] = "Software\\Tarvel\\Mendwell\\";
const char kContextPath[] = "Software\\Tarvel\\Mendwell\\Context_EventLog";
const unsigned char kGuard = 0xCC;

// Whether the value exists, asked of advapi32 directly (not through the layer).
bool ValueExists(HKEY key, const char* name) {
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

// The size query failing means "cannot be queried" (-1); the read itself failing gives 0. In
// neither case is a byte of the caller's buffer written.
TEST(RegistryFailures, GetValueGivesMinusOneOrZeroAndLeavesTheBufferAsItWas) {
    Registry reg("Context_EventLog", HKEY_CURRENT_USER, kProduct);
    ASSERT_NE(nullptr, reg.key());
    const unsigned char abc[] = "abc";
    ASSERT_EQ(1, reg.SetValue("EventLog_Location", REG_SZ, abc, sizeof abc));

    const struct {
        const char* label;
        RegistryFaults::Call failing;
        LONG error;
        int result;
    } rows[] = {
        {"size query refused", RegistryFaults::kQuerySize, ERROR_ACCESS_DENIED, -1},
        {"size query: the key was deleted", RegistryFaults::kQuerySize, ERROR_KEY_DELETED, -1},
        {"read refused", RegistryFaults::kQueryData, ERROR_ACCESS_DENIED, 0},
        {"read: the value grew", RegistryFaults::kQueryData, ERROR_MORE_DATA, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RegistryFaults faults;
        faults.Fail(row.failing, "EventLog_Location", row.error);
        std::vector<unsigned char> buffer(261, kGuard);
        EXPECT_EQ(row.result, reg.GetValue("EventLog_Location", buffer.data(),
                                           static_cast<unsigned long>(buffer.size())));
        EXPECT_EQ(1, faults.failed(row.failing));
        for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(kGuard, buffer[i]) << "byte " << i;
    }

    // Without a failure the same read gives the value.
    RegistryFaults none;
    std::vector<unsigned char> buffer(261, kGuard);
    EXPECT_EQ(4, reg.GetValue("EventLog_Location", buffer.data(), 261));
    EXPECT_STREQ("abc", reinterpret_cast<const char*>(buffer.data()));
    EXPECT_EQ(2, none.calls(RegistryFaults::kQuerySize) + none.calls(RegistryFaults::kQueryData));
}

TEST(RegistryFailures, SetValueGivesZeroWhenTheWriteIsRefusedAndStoresNothing) {
    Registry reg("Context_EventLog", HKEY_CURRENT_USER, kProduct);
    ASSERT_NE(nullptr, reg.key());
    const unsigned char path[] = "D:\\Logs\\EventLog.dat";
    for (LONG error : {ERROR_ACCESS_DENIED, ERROR_KEY_DELETED, ERROR_NO_SYSTEM_RESOURCES}) {
        SCOPED_TRACE(error);
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kSetValue, "EventLog_Location", error);
        EXPECT_EQ(0, reg.SetValue("EventLog_Location", REG_SZ, path, sizeof path));
        EXPECT_EQ(1, faults.failed(RegistryFaults::kSetValue));
        EXPECT_FALSE(ValueExists(reg.key(), "EventLog_Location"));
        // Another value of the same key is still written.
        EXPECT_EQ(1, reg.SetValue("Other", REG_SZ, path, sizeof path));
        EXPECT_TRUE(ValueExists(reg.key(), "Other"));
        RegDeleteValueA(reg.key(), "Other");
    }
}

// A refused open is a failed open: no key, GetValue 0 and SetValue 1 without a registry call,
// nothing to close; a copy whose re-opening is refused has no key, and the source keeps its own.
TEST(RegistryFailures, RefusedOpenLeavesNoKeyAndTheObjectDoesNothing) {
    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kCreateKey, kContextPath, ERROR_ACCESS_DENIED);
        {
            Registry reg("Context_EventLog", HKEY_CURRENT_USER, kProduct);
            EXPECT_EQ(nullptr, reg.key());
            unsigned char buffer[8];
            std::memset(buffer, kGuard, sizeof buffer);
            EXPECT_EQ(0, reg.GetValue("EventLog_Location", buffer, sizeof buffer));
            const unsigned char data[] = "x";
            EXPECT_EQ(1, reg.SetValue("EventLog_Location", REG_SZ, data, sizeof data));
        }
        EXPECT_EQ(1, faults.failed(RegistryFaults::kCreateKey));
        EXPECT_EQ(0, faults.calls(RegistryFaults::kQuerySize));
        EXPECT_EQ(0, faults.calls(RegistryFaults::kSetValue));
        EXPECT_EQ(0, faults.calls(RegistryFaults::kCloseKey));
        EXPECT_FALSE(KeyExists(kContextPath));
    }

    Registry source("Context_EventLog", HKEY_CURRENT_USER, kProduct);
    ASSERT_NE(nullptr, source.key());
    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kOpenKey, nullptr, ERROR_NOT_ENOUGH_MEMORY);
        {
            Registry copy(source);
            EXPECT_EQ(nullptr, copy.key());
        }
        EXPECT_EQ(1, faults.failed(RegistryFaults::kOpenKey));
        EXPECT_EQ(0, faults.calls(RegistryFaults::kCloseKey));
    }
    const unsigned char data[] = "kept";
    EXPECT_EQ(1, source.SetValue("EventLog_Location", REG_SZ, data, sizeof data));
    EXPECT_TRUE(ValueExists(source.key(), "EventLog_Location"));
}

// Every handle an object opens is closed exactly once, through the layer: an object and its
// copy each close their own.
TEST(RegistryKeys, EveryOpenedHandleIsClosedOnce) {
    RegistryFaults counts;
    {
        Registry reg("Scheduler", HKEY_CURRENT_USER, kProduct);
        ASSERT_NE(nullptr, reg.key());
        Registry copy(reg);
        ASSERT_NE(nullptr, copy.key());
        EXPECT_NE(reg.key(), copy.key());
        Registry child("1", reg.key(), nullptr);
        ASSERT_NE(nullptr, child.key());
        Registry none("Scheduler", nullptr, kProduct);
        EXPECT_EQ(nullptr, none.key());
        EXPECT_EQ(0, counts.calls(RegistryFaults::kCloseKey));
    }
    EXPECT_EQ(3, counts.calls(RegistryFaults::kCreateKey));
    EXPECT_EQ(1, counts.calls(RegistryFaults::kOpenKey));
    EXPECT_EQ(3, counts.calls(RegistryFaults::kCloseKey));
}
