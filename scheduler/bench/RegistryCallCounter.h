#pragma once

#include <windows.h>

// Counts the registry calls that loaded modules make, by pointing their import-table entries
// for advapi32's registry functions at counting stand-ins that call the real functions.
// Counting is process-wide and thread-safe; the program's own calls are not counted.
class RegistryCallCounter {
public:
    enum Kind {
        kCreateKey,
        kOpenKey,
        kQueryValue,
        kSetValue,
        kEnumKey,
        kCloseKey,
        kDeleteKey,
        kQueryInfoKey,
        kNotifyChange,
        kKinds
    };

    // Redirects `module`'s registry imports. The number of entries redirected (0 when the
    // module imports none of them).
    static int Install(HMODULE module);

    static void Reset();
    static long long Count(Kind kind);
    static long long Total();
    static const char* Name(Kind kind);
};
