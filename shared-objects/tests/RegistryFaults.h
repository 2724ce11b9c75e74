#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "registry/RegistryCalls.h"
#include "registry/ScopedRegistryCalls.h"

// Makes chosen registry calls fail, for the object's lifetime, and counts every call by kind;
// the calls that are not made to fail go to advapi32. It replaces the registry layer's table of
// the test program: it reaches the calls of the module objects linked into the program
// (Quillet_core; Tempora_core or Glacine_core with Quillet_Registry_core), not those of the
// product DLLs the program loads.
//
//     RegistryFaults faults;
//     faults.Fail(RegistryFaults::kSetValue, "Period", ERROR_ACCESS_DENIED);
//     EXPECT_EQ(0, event.WriteEvent(key));
//     EXPECT_EQ(1, faults.failed(RegistryFaults::kSetValue));
//
// One object at a time. Set the rules before the threads that make the calls start; the
// counts may be read at any time.
class RegistryFaults {
public:
    enum Call {
        kCreateKey,   // by the path below the root
        kOpenKey,     // by the path below the root (null matches "")
        kQuerySize,   // a value read without a buffer (its size only), by value name
        kQueryData,   // a value read into a buffer, by value name
        kSetValue,    // by value name
        kEnumKey,     // by nothing: a name given is ignored
        kCloseKey,    // by nothing
        kDeleteKey,   // by the subkey's name
        kQueryInfoKey,  // by nothing
        kNotifyChange,  // by nothing
        kDeleteValue,   // by value name
        kEnumValue,     // by nothing
        kCalls
    };

    RegistryFaults();
    RegistryFaults(const RegistryFaults&) = delete;
    RegistryFaults& operator=(const RegistryFaults&) = delete;
    ~RegistryFaults();

    // From now on every call of `call` whose name (see above) is `name` fails with `error`
    // and changes nothing; a null `name` matches every call of that kind.
    void Fail(Call call, const char* name, LONG error);

    // How many calls of `call` were made since the object was made, and how many of them were
    // made to fail.
    long calls(Call call) const { return m_calls[call].load(); }
    long failed(Call call) const { return m_failed[call].load(); }

private:
    struct Rule {
        Call call;
        bool anyName;
        std::string name;
        LONG error;
    };

    static const mendwell::registry::RegistryCalls kFaulty;

    // The error that `call` with `name` is to fail with, or ERROR_SUCCESS; counts the call.
    static LONG Check(Call call, const char* name);

    static LONG WINAPI CreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                 PHKEY, LPDWORD);
    static LONG WINAPI OpenKey(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
    static LONG WINAPI QueryValue(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    static LONG WINAPI SetValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
    static LONG WINAPI EnumKey(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, PFILETIME);
    static LONG WINAPI CloseKey(HKEY);
    static LONG WINAPI DeleteKey(HKEY, LPCSTR);
    static LONG WINAPI QueryInfoKey(HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                    LPDWORD, LPDWORD, LPDWORD, LPDWORD, PFILETIME);
    static LONG WINAPI NotifyChange(HKEY, BOOL, DWORD, HANDLE, BOOL);
    static LONG WINAPI DeleteValue(HKEY, LPCSTR);
    static LONG WINAPI EnumValue(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);

    static RegistryFaults* s_active;

    std::vector<Rule> m_rules;
    std::atomic<long> m_calls[kCalls] = {};
    std::atomic<long> m_failed[kCalls] = {};
    mendwell::registry::ScopedRegistryCalls m_faulty;  // last: in place once the rest exists
};
