/*
 * Stages stored events and settings in the registry byte for byte, and reads back what a run left
 * there. Each raw read or write opens its key by path and closes it on return, so no handle is
 * kept between calls. The event and setting writers go through SetRaw, the date and number readers
 * through GetRaw. Writing creates a missing key, while reading, deleting a value and testing for
 * existence leave it missing.
 */
#include "SchedulerKeys.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mendwell/EventValues.h"

namespace schedtest {

const char kSchedulerPath[] = "Software\\Tarvel\\Mendwell\\Scheduler";

namespace {

std::string PathOf(const char* keyName) {
    std::string path = kSchedulerPath;
    if (keyName) path += std::string("\\") + keyName;
    return path;
}

// One open key of the test, closed when it goes.
class TestKey {
public:
    // RegCreateKeyExA also opens a key that exists already and makes missing parents. A failed
    // open is not reported here, since absence can be a valid answer: callers test get() for null.
    TestKey(const char* keyName, bool create) {
        const std::string path = PathOf(keyName);
        const LONG rc =
            create
                ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_key, nullptr)
                : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &m_key);
        if (rc != ERROR_SUCCESS) m_key = nullptr;
        if (create && !m_key) ADD_FAILURE() << "cannot create " << path << " (" << rc << ")";
    }
    ~TestKey() {
        if (m_key) RegCloseKey(m_key);
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Copies at most 259 bytes, so the last of the 260 is still zero: a text of 300 characters is cut
// to 259.
std::vector<unsigned char> TextField(const std::string& text) {
    std::vector<unsigned char> field(260, 0);
    std::memcpy(field.data(), text.data(), text.size() < 259 ? text.size() : 259);
    return field;
}

}  // namespace

std::vector<unsigned char> Le32(std::uint32_t value) {
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

void WriteStoredEvent(const char* keyName, const StoredEvent& event, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    // The order must match mendwell::kEventValues, because the loop pairs entry i here with the
    // name and type at index i there.
    const std::vector<unsigned char> stored[mendwell::kEventValueCount] = {
        TextField(event.description),
        Le32(event.next),
        Le32(event.last),
        TextField(event.problem),
        Le32(static_cast<std::uint32_t>(event.period)),
        Le32(static_cast<std::uint32_t>(event.executeIfPast)),
    };
    for (int i = 0; i < mendwell::kEventValueCount; ++i) {
        const mendwell::EventValue& value = mendwell::kEventValues[i];
        SetRaw(keyName, value.name, value.type, stored[i]);
    }
}

void SetRaw(const char* keyName, const char* valueName, DWORD type,
            const std::vector<unsigned char>& bytes, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    TestKey key(keyName, true);
    if (!key.get()) return;
    // RegSetValueExA reads the byte after a string that does not end in zero, and stores it
    // too when it is zero. A non-zero byte there keeps the value to exactly these bytes.
    std::vector<unsigned char> guarded(bytes);
    guarded.push_back(0x01);
    // The size leaves out the guard byte, which also gives data() a real byte to point at when
    // `bytes` is empty.
    const LONG rc = RegSetValueExA(key.get(), valueName, 0, type, guarded.data(),
                                   static_cast<DWORD>(bytes.size()));
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "cannot write " << valueName << " (" << rc << ")";
}

bool GetRaw(const char* keyName, const char* valueName, DWORD* type,
            std::vector<unsigned char>* bytes) {
    TestKey key(keyName, false);
    if (!key.get()) return false;
    DWORD size = 0;
    DWORD got = 0;
    if (RegQueryValueExA(key.get(), valueName, nullptr, &got, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // The spare byte keeps the buffer pointer non-null for an empty value. `size` still holds the
    // size from the first call, so a value that has grown since then fails the second query.
    std::vector<unsigned char> data(size + 1);
    if (RegQueryValueExA(key.get(), valueName, nullptr, &got, data.data(), &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    if (type) *type = got;
    if (bytes) *bytes = data;
    return true;
}

void DeleteRaw(const char* keyName, const char* valueName) {
    TestKey key(keyName, false);
    // The result is dropped: a value or key that is already gone is no failure.
    if (key.get()) RegDeleteValueA(key.get(), valueName);
}

bool KeyExists(const char* keyName) { return TestKey(keyName, false).get() != nullptr; }

void CreateKey(const char* keyName, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    TestKey key(keyName, true);
}

void DeleteKey(const char* keyName, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    // RegDeleteKeyA refuses a key that has subkeys, so the scheduler key cannot be deleted this
    // way while event keys remain below it.
    const LONG rc = RegDeleteKeyA(HKEY_CURRENT_USER, PathOf(keyName).c_str());
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "cannot delete key " << keyName << " (" << rc << ")";
}

std::uint32_t StoredDate(const char* keyName, const char* valueName, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    std::vector<unsigned char> bytes;
    if (!GetRaw(keyName, valueName, nullptr, &bytes) || bytes.size() != 4) {
        ADD_FAILURE() << valueName << " of key " << (keyName ? keyName : "") << " is not 4 bytes";
        return 0;
    }
    // The top byte is widened to unsigned before its shift, as 0x80 << 24 does not fit an int: 00
    // 00 00 80 gives 0x80000000.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::int32_t StoredDword(const char* keyName, const char* valueName, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    // Same four bytes, read as signed: FF FF FF FF gives -1.
    return static_cast<std::int32_t>(StoredDate(keyName, valueName));
}

void SetSetting(std::int32_t seconds, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    SetRaw(nullptr, "Setting", REG_DWORD, Le32(static_cast<std::uint32_t>(seconds)));
}

void DeleteSetting() { DeleteRaw(nullptr, "Setting"); }

// "Mendwell" must not exist yet: creating an existing key only opens it and ignores the volatile
// option.
void MakeSchedulerKeyUnopenable(testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    ASSERT_EQ(ERROR_SUCCESS, rc);
    HKEY product = nullptr;
    rc = RegCreateKeyExA(key, "Mendwell", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         &product, nullptr);
    // Closed before the check, because a failing ASSERT_EQ returns from the function at once.
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, rc);
    RegCloseKey(product);
    // The precondition the tests rely on: the persistent child cannot be made.
    HKEY scheduler = nullptr;
    rc = RegCreateKeyExA(HKEY_CURRENT_USER, kSchedulerPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &scheduler, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(scheduler);
    ASSERT_NE(ERROR_SUCCESS, rc) << "the registry made a persistent key below a volatile one";
}

}  // namespace schedtest
