#include "CountedRegistryCalls.h"

#include <atomic>

using mendwell::registry::RegistryCalls;
using mendwell::registry::SystemRegistryCalls;

namespace {

std::atomic<long long> g_counts[CountedRegistryCalls::kKinds];

void Counted(CountedRegistryCalls::Kind kind) {
    // Relaxed order is enough, since a count orders no other data. Counting comes before the real
    // call, so failed calls count too.
    g_counts[kind].fetch_add(1, std::memory_order_relaxed);
}

LONG WINAPI CountCreateKey(HKEY a, LPCSTR b, DWORD c, LPSTR d, DWORD e, REGSAM f,
                           LPSECURITY_ATTRIBUTES g, PHKEY h, LPDWORD i) {
    Counted(CountedRegistryCalls::kCreateKey);
    return SystemRegistryCalls().createKey(a, b, c, d, e, f, g, h, i);
}
LONG WINAPI CountOpenKey(HKEY a, LPCSTR b, DWORD c, REGSAM d, PHKEY e) {
    Counted(CountedRegistryCalls::kOpenKey);
    return SystemRegistryCalls().openKey(a, b, c, d, e);
}
LONG WINAPI CountQueryValue(HKEY a, LPCSTR b, LPDWORD c, LPDWORD d, LPBYTE e, LPDWORD f) {
    Counted(CountedRegistryCalls::kQueryValue);
    return SystemRegistryCalls().queryValue(a, b, c, d, e, f);
}
LONG WINAPI CountSetValue(HKEY a, LPCSTR b, DWORD c, DWORD d, const BYTE* e, DWORD f) {
    Counted(CountedRegistryCalls::kSetValue);
    return SystemRegistryCalls().setValue(a, b, c, d, e, f);
}
LONG WINAPI CountEnumKey(HKEY a, DWORD b, LPSTR c, LPDWORD d, LPDWORD e, LPSTR f, LPDWORD g,
                         PFILETIME h) {
    Counted(CountedRegistryCalls::kEnumKey);
    return SystemRegistryCalls().enumKey(a, b, c, d, e, f, g, h);
}
LONG WINAPI CountCloseKey(HKEY a) {
    Counted(CountedRegistryCalls::kCloseKey);
    return SystemRegistryCalls().closeKey(a);
}
LONG WINAPI CountDeleteKey(HKEY a, LPCSTR b) {
    Counted(CountedRegistryCalls::kDeleteKey);
    return SystemRegistryCalls().deleteKey(a, b);
}
LONG WINAPI CountQueryInfoKey(HKEY a, LPSTR b, LPDWORD c, LPDWORD d, LPDWORD e, LPDWORD f,
                              LPDWORD g, LPDWORD h, LPDWORD i, LPDWORD j, LPDWORD k, PFILETIME l) {
    Counted(CountedRegistryCalls::kQueryInfoKey);
    return SystemRegistryCalls().queryInfoKey(a, b, c, d, e, f, g, h, i, j, k, l);
}
LONG WINAPI CountNotifyChange(HKEY a, BOOL b, DWORD c, HANDLE d, BOOL e) {
    Counted(CountedRegistryCalls::kNotifyChange);
    return SystemRegistryCalls().notifyChange(a, b, c, d, e);
}

LONG WINAPI CountDeleteValue(HKEY a, LPCSTR b) {
    Counted(CountedRegistryCalls::kDeleteValue);
    return SystemRegistryCalls().deleteValue(a, b);
}
LONG WINAPI CountEnumValue(HKEY a, DWORD b, LPSTR c, LPDWORD d, LPDWORD e, LPDWORD f, LPBYTE g,
                           LPDWORD h) {
    Counted(CountedRegistryCalls::kEnumValue);
    return SystemRegistryCalls().enumValue(a, b, c, d, e, f, g, h);
}

// The entries go by position, so they must follow the member order of RegistryCalls.
// CountDeleteKey and CountDeleteValue have the same signature, so the compiler would accept them
// swapped.
const RegistryCalls kCounting = {
    &CountCreateKey, &CountOpenKey,   &CountQueryValue,   &CountSetValue,     &CountEnumKey,
    &CountCloseKey,  &CountDeleteKey, &CountQueryInfoKey, &CountNotifyChange,
    &CountDeleteValue, &CountEnumValue,
};

}  // namespace

CountedRegistryCalls::CountedRegistryCalls() : m_counting(kCounting) {}

void CountedRegistryCalls::Reset() {
    for (auto& c : g_counts) c.store(0);
}

long long CountedRegistryCalls::Count(Kind kind) { return g_counts[kind].load(); }

// Slots are read one after another, so with calls running the sum is no snapshot.
long long CountedRegistryCalls::Total() {
    long long total = 0;
    for (auto& c : g_counts) total += c.load();
    return total;
}

const char* CountedRegistryCalls::Name(Kind kind) {
    // Indexed by Kind, in the enum's order; kKinds itself is out of range.
    static const char* const names[kKinds] = {
        "RegCreateKeyExA", "RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA",
        "RegEnumKey(Ex)A", "RegCloseKey",   "RegDeleteKeyA",  "RegQueryInfoKeyA",
        "RegNotifyChange", "RegDeleteValueA", "RegEnumValueA"};
    return names[kind];
}
