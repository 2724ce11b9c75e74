#pragma once

#include <windows.h>

#include "registry/RegistryCalls.h"
#include "registry/ScopedRegistryCalls.h"

// Counts the registry calls of the engine's objects linked into this program (Tempora's and
// Quillet's Registry class) while an object lives, by putting a table of counting calls (each
// counts, then calls advapi32's) in place of the registry layer's table. Counting covers every
// thread and is thread-safe; the program's own calls, made to advapi32 directly, are not
// counted. One object at a time; make it before the engine threads start.
class CountedRegistryCalls {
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
        kDeleteValue,
        kEnumValue,
        kKinds
    };

    CountedRegistryCalls();
    CountedRegistryCalls(const CountedRegistryCalls&) = delete;
    CountedRegistryCalls& operator=(const CountedRegistryCalls&) = delete;

    static void Reset();
    static long long Count(Kind kind);
    static long long Total();
    static const char* Name(Kind kind);

private:
    mendwell::registry::ScopedRegistryCalls m_counting;
};
