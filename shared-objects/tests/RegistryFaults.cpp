/*
 * Puts replacement functions between the registry layer and advapi32. Each asks Check whether a
 * rule applies and otherwise hands its arguments unchanged to the real call from
 * SystemRegistryCalls. The replacements are static because the table holds plain function
 * pointers, so they reach the rules and counters through s_active, which the constructor sets and
 * the destructor clears. When a rule matches, its error goes back without the real call being
 * made, except when a key is closed. The counters are atomic but the rule list has no lock, so it
 * must not change while other threads make calls.
 */
#include "RegistryFaults.h"

using mendwell::registry::SystemRegistryCalls;

// Null outside an object's lifetime; Check then counts nothing and lets the call through.
RegistryFaults* RegistryFaults::s_active = nullptr;

// The entries are matched by position, so their order must follow the members of RegistryCalls.
// DeleteKey and DeleteValue have the same signature: the compiler would accept those two swapped.
const mendwell::registry::RegistryCalls RegistryFaults::kFaulty = {
    &RegistryFaults::CreateKey, &RegistryFaults::OpenKey,      &RegistryFaults::QueryValue,
    &RegistryFaults::SetValue,  &RegistryFaults::EnumKey,      &RegistryFaults::CloseKey,
    &RegistryFaults::DeleteKey, &RegistryFaults::QueryInfoKey, &RegistryFaults::NotifyChange,
    &RegistryFaults::DeleteValue, &RegistryFaults::EnumValue,
};

// The object is the active one before its table is put in place.
RegistryFaults::RegistryFaults() : m_faulty((s_active = this, kFaulty)) {}

// A call already inside Check keeps using the object, so threads that make registry calls must
// have ended by now.
RegistryFaults::~RegistryFaults() {
    // m_faulty, the last member, puts the real calls back after this body, before the rules go.
    s_active = nullptr;
}

// Rules are kept in the order added and the first match wins, so an earlier rule hides a later one
// for the same call and name. A rule stays until the object goes.
void RegistryFaults::Fail(Call call, const char* name, LONG error) {
    m_rules.push_back({call, name == nullptr, name ? name : "", error});
}

LONG RegistryFaults::Check(Call call, const char* name) {
    RegistryFaults* self = s_active;
    if (!self) return ERROR_SUCCESS;
    // Counted before the rules are tried, so calls() includes the failed ones: three calls of
    // which one matches give calls 3 and failed 1.
    self->m_calls[call].fetch_add(1);
    // Null and "" become the same name, so a rule for "" also matches the kinds that pass null
    // here, such as kCloseKey.
    const std::string given = name ? name : "";
    for (const Rule& rule : self->m_rules) {
        // The comparison is exact and case-sensitive, unlike the registry's own: a rule for
        // "Period" does not match a call for "period".
        if (rule.call != call || (!rule.anyName && rule.name != given)) continue;
        self->m_failed[call].fetch_add(1);
        return rule.error;
    }
    return ERROR_SUCCESS;
}

LONG WINAPI RegistryFaults::CreateKey(HKEY root, LPCSTR path, DWORD reserved, LPSTR className,
                                      DWORD options, REGSAM access,
                                      LPSECURITY_ATTRIBUTES security, PHKEY key,
                                      LPDWORD disposition) {
    const LONG error = Check(kCreateKey, path);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().createKey(root, path, reserved, className, options, access,
                                           security, key, disposition);
}

LONG WINAPI RegistryFaults::OpenKey(HKEY root, LPCSTR path, DWORD options, REGSAM access,
                                    PHKEY key) {
    const LONG error = Check(kOpenKey, path);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().openKey(root, path, options, access, key);
}

LONG WINAPI RegistryFaults::QueryValue(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                       LPBYTE data, LPDWORD size) {
    // A null buffer marks a size query, so a rule can let the size be read and fail only the read
    // of the data that follows.
    const LONG error = Check(data ? kQueryData : kQuerySize, name);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().queryValue(key, name, reserved, type, data, size);
}

LONG WINAPI RegistryFaults::SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                     const BYTE* data, DWORD size) {
    const LONG error = Check(kSetValue, name);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().setValue(key, name, reserved, type, data, size);
}

LONG WINAPI RegistryFaults::EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                                    LPDWORD reserved, LPSTR className, LPDWORD classSize,
                                    PFILETIME lastWrite) {
    // The index is not passed on, so a rule fails the enumeration at every index, the first
    // included.
    const LONG error = Check(kEnumKey, nullptr);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().enumKey(key, index, name, nameSize, reserved, className,
                                         classSize, lastWrite);
}

LONG WINAPI RegistryFaults::CloseKey(HKEY key) {
    const LONG error = Check(kCloseKey, nullptr);
    // A close that is made to fail still closes: the handle is gone either way.
    const LONG rc = SystemRegistryCalls().closeKey(key);
    // The rule's error takes precedence over the real result.
    return error != ERROR_SUCCESS ? error : rc;
}

LONG WINAPI RegistryFaults::DeleteKey(HKEY parent, LPCSTR name) {
    const LONG error = Check(kDeleteKey, name);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().deleteKey(parent, name);
}

LONG WINAPI RegistryFaults::QueryInfoKey(HKEY key, LPSTR className, LPDWORD classSize,
                                         LPDWORD reserved, LPDWORD subKeys, LPDWORD longestSubKey,
                                         LPDWORD longestClass, LPDWORD values,
                                         LPDWORD longestValueName, LPDWORD longestValue,
                                         LPDWORD securityDescriptor, PFILETIME lastWrite) {
    const LONG error = Check(kQueryInfoKey, nullptr);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().queryInfoKey(key, className, classSize, reserved, subKeys,
                                              longestSubKey, longestClass, values,
                                              longestValueName, longestValue, securityDescriptor,
                                              lastWrite);
}

LONG WINAPI RegistryFaults::NotifyChange(HKEY key, BOOL subtree, DWORD filter, HANDLE event,
                                         BOOL asynchronous) {
    // A call failed here registers nothing, so it will never cause the event to be signalled.
    const LONG error = Check(kNotifyChange, nullptr);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().notifyChange(key, subtree, filter, event, asynchronous);
}

LONG WINAPI RegistryFaults::DeleteValue(HKEY key, LPCSTR name) {
    const LONG error = Check(kDeleteValue, name);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().deleteValue(key, name);
}

LONG WINAPI RegistryFaults::EnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                                      LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD dataSize) {
    const LONG error = Check(kEnumValue, nullptr);
    if (error != ERROR_SUCCESS) return error;
    return SystemRegistryCalls().enumValue(key, index, name, nameSize, reserved, type, data,
                                           dataSize);
}
