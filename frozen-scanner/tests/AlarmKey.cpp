/*
 * Writes the scanner's registry values directly through the Win32 API, so that tests can store
 * data of an unexpected type, length or sign. The setters share SetRaw, which opens the key anew
 * for each write. A failed call is recorded as a test failure rather than returned, so callers
 * have no result to check. MakeAlarmKeyUnopenable does the reverse and prepares a parent key under
 * which that opening fails.
 */
#include "AlarmKey.h"

#include <gtest/gtest.h>

#include "registry/RegistryAccess.h"

namespace scantest {

const char kAlarmPath[] = "Software\\Tarvel\\Mendwell\\Alarms\\FrozenApp";

namespace {

// Creates the key when it is missing, so even DeleteScanInterval can leave a new, empty key
// behind. After a failure the handle is empty, which callers must test before using it.
mendwell::registry::UniqueKey OpenAlarmKey() {
    mendwell::registry::UniqueKey key;
    const LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, kAlarmPath, 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                                    nullptr);
    EXPECT_EQ(ERROR_SUCCESS, rc) << "cannot open " << kAlarmPath;
    return key;
}

void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    mendwell::registry::UniqueKey key = OpenAlarmKey();
    if (!key) return;
    const LONG rc = RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
    EXPECT_EQ(ERROR_SUCCESS, rc) << "cannot write " << name;
}

}  // namespace

void SetScanInterval(std::int32_t seconds, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    SetRaw("Scan Interval", REG_DWORD, &seconds, sizeof seconds);
}

void DeleteScanInterval(testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    mendwell::registry::UniqueKey key = OpenAlarmKey();
    if (!key) return;
    // A value that is not there counts as an error too, so the interval must have been set before.
    const LONG rc = RegDeleteValueA(key.get(), "Scan Interval");
    EXPECT_EQ(ERROR_SUCCESS, rc) << "cannot delete Scan Interval";
}

void SetProblemBytes(const std::string& bytes, DWORD type, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    // No terminator is added: "abc" is stored as 3 bytes here, but as 4 by SetProblem.
    SetRaw("Problem", type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void SetProblem(const std::string& text, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    SetRaw("Problem", REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void SetBinary(const char* name, const std::string& bytes, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    SetRaw(name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void MakeAlarmKeyUnopenable(testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    mendwell::registry::UniqueKey tarvel;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, tarvel.put(),
                              nullptr);
    ASSERT_EQ(ERROR_SUCCESS, rc);
    mendwell::registry::UniqueKey product;
    // The volatile option counts only when this call creates the key; an existing persistent one
    // would just be opened, and the last check below would then fail.
    rc = RegCreateKeyExA(tarvel.get(), "Mendwell", 0, nullptr, REG_OPTION_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, product.put(), nullptr);
    ASSERT_EQ(ERROR_SUCCESS, rc);
    // The precondition the tests rely on: the persistent key cannot be made.
    mendwell::registry::UniqueKey alarm;
    rc = RegCreateKeyExA(HKEY_CURRENT_USER, kAlarmPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, alarm.put(), nullptr);
    ASSERT_NE(ERROR_SUCCESS, rc) << "the registry made a persistent key below a volatile one";
}

}  // namespace scantest
