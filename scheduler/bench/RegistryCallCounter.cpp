#include "RegistryCallCounter.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<long long> g_counts[RegistryCallCounter::kKinds];

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("advapi32.dll"), name)));
}

typedef LONG(WINAPI* CreateKeyFn)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                  PHKEY, LPDWORD);
typedef LONG(WINAPI* OpenKeyFn)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
typedef LONG(WINAPI* QueryValueFn)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
typedef LONG(WINAPI* SetValueFn)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
typedef LONG(WINAPI* EnumKeyFn)(HKEY, DWORD, LPSTR, DWORD);
typedef LONG(WINAPI* EnumKeyExFn)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, PFILETIME);
typedef LONG(WINAPI* CloseKeyFn)(HKEY);
typedef LONG(WINAPI* DeleteKeyFn)(HKEY, LPCSTR);
typedef LONG(WINAPI* QueryInfoKeyFn)(HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                     LPDWORD, LPDWORD, LPDWORD, LPDWORD, PFILETIME);
typedef LONG(WINAPI* NotifyChangeFn)(HKEY, BOOL, DWORD, HANDLE, BOOL);

CreateKeyFn g_createKey;
OpenKeyFn g_openKey;
QueryValueFn g_queryValue;
SetValueFn g_setValue;
EnumKeyFn g_enumKey;
EnumKeyExFn g_enumKeyEx;
CloseKeyFn g_closeKey;
DeleteKeyFn g_deleteKey;
QueryInfoKeyFn g_queryInfoKey;
NotifyChangeFn g_notifyChange;

void Counted(RegistryCallCounter::Kind kind) {
    g_counts[kind].fetch_add(1, std::memory_order_relaxed);
}

LONG WINAPI CountCreateKey(HKEY a, LPCSTR b, DWORD c, LPSTR d, DWORD e, REGSAM f,
                           LPSECURITY_ATTRIBUTES g, PHKEY h, LPDWORD i) {
    Counted(RegistryCallCounter::kCreateKey);
    return g_createKey(a, b, c, d, e, f, g, h, i);
}
LONG WINAPI CountOpenKey(HKEY a, LPCSTR b, DWORD c, REGSAM d, PHKEY e) {
    Counted(RegistryCallCounter::kOpenKey);
    return g_openKey(a, b, c, d, e);
}
LONG WINAPI CountQueryValue(HKEY a, LPCSTR b, LPDWORD c, LPDWORD d, LPBYTE e, LPDWORD f) {
    Counted(RegistryCallCounter::kQueryValue);
    return g_queryValue(a, b, c, d, e, f);
}
LONG WINAPI CountSetValue(HKEY a, LPCSTR b, DWORD c, DWORD d, const BYTE* e, DWORD f) {
    Counted(RegistryCallCounter::kSetValue);
    return g_setValue(a, b, c, d, e, f);
}
LONG WINAPI CountEnumKey(HKEY a, DWORD b, LPSTR c, DWORD d) {
    Counted(RegistryCallCounter::kEnumKey);
    return g_enumKey(a, b, c, d);
}
LONG WINAPI CountEnumKeyEx(HKEY a, DWORD b, LPSTR c, LPDWORD d, LPDWORD e, LPSTR f, LPDWORD g,
                           PFILETIME h) {
    // Shares a kind with RegEnumKeyA, so Count(kEnumKey) gives the sum of both.
    Counted(RegistryCallCounter::kEnumKey);
    return g_enumKeyEx(a, b, c, d, e, f, g, h);
}
LONG WINAPI CountCloseKey(HKEY a) {
    Counted(RegistryCallCounter::kCloseKey);
    return g_closeKey(a);
}
LONG WINAPI CountDeleteKey(HKEY a, LPCSTR b) {
    Counted(RegistryCallCounter::kDeleteKey);
    return g_deleteKey(a, b);
}

LONG WINAPI CountQueryInfoKey(HKEY a, LPSTR b, LPDWORD c, LPDWORD d, LPDWORD e, LPDWORD f,
                             LPDWORD g, LPDWORD h, LPDWORD i, LPDWORD j, LPDWORD k, PFILETIME l) {
    Counted(RegistryCallCounter::kQueryInfoKey);
    return g_queryInfoKey(a, b, c, d, e, f, g, h, i, j, k, l);
}
LONG WINAPI CountNotifyChange(HKEY a, BOOL b, DWORD c, HANDLE d, BOOL e) {
    Counted(RegistryCallCounter::kNotifyChange);
    return g_notifyChange(a, b, c, d, e);
}

struct Redirect {
    const char* name;
    void* replacement;
};

const Redirect kRedirects[] = {
    {"RegCreateKeyExA", reinterpret_cast<void*>(&CountCreateKey)},
    {"RegOpenKeyExA", reinterpret_cast<void*>(&CountOpenKey)},
    {"RegQueryValueExA", reinterpret_cast<void*>(&CountQueryValue)},
    {"RegSetValueExA", reinterpret_cast<void*>(&CountSetValue)},
    {"RegEnumKeyA", reinterpret_cast<void*>(&CountEnumKey)},
    {"RegEnumKeyExA", reinterpret_cast<void*>(&CountEnumKeyEx)},
    {"RegCloseKey", reinterpret_cast<void*>(&CountCloseKey)},
    {"RegDeleteKeyA", reinterpret_cast<void*>(&CountDeleteKey)},
    {"RegQueryInfoKeyA", reinterpret_cast<void*>(&CountQueryInfoKey)},
    {"RegNotifyChangeKeyValue", reinterpret_cast<void*>(&CountNotifyChange)},
};

void LoadReal() {
    // g_createKey is set first and stands for the whole set, so later calls of Install skip the
    // lookups.
    if (g_createKey) return;
    g_createKey = Real<CreateKeyFn>("RegCreateKeyExA");
    g_openKey = Real<OpenKeyFn>("RegOpenKeyExA");
    g_queryValue = Real<QueryValueFn>("RegQueryValueExA");
    g_setValue = Real<SetValueFn>("RegSetValueExA");
    g_enumKey = Real<EnumKeyFn>("RegEnumKeyA");
    g_enumKeyEx = Real<EnumKeyExFn>("RegEnumKeyExA");
    g_closeKey = Real<CloseKeyFn>("RegCloseKey");
    g_deleteKey = Real<DeleteKeyFn>("RegDeleteKeyA");
    g_queryInfoKey = Real<QueryInfoKeyFn>("RegQueryInfoKeyA");
    g_notifyChange = Real<NotifyChangeFn>("RegNotifyChangeKeyValue");
}

}  // namespace

int RegistryCallCounter::Install(HMODULE module) {
    if (!module) return 0;
    // Must come before the first slot changes, since another thread may call through it at once
    // and needs the saved pointer.
    LoadReal();
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    int redirected = 0;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), "advapi32.dll") != 0)
            continue;
        // Without the separate name table there is nothing to match: the loader has overwritten
        // FirstThunk with addresses.
        if (!imp->OriginalFirstThunk) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        // The two arrays run in step: an entry of names still tells what was imported, and the
        // same entry of slots holds the address that calls use.
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Redirect& r : kRedirects) {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), r.name) != 0) continue;
                DWORD old = 0;
                // The page may be read-only. If it can't be made writable, the slot keeps its
                // address and isn't counted in the result.
                if (VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                   &old)) {
                    slots->u1.Function = reinterpret_cast<ULONG_PTR>(r.replacement);
                    // Puts the page's protection back; `old` is reused for the output, which the
                    // call requires.
                    VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                    ++redirected;
                }
            }
        }
    }
    return redirected;
}

void RegistryCallCounter::Reset() {
    // Slots are cleared one by one, so a call running meanwhile may count before or after.
    for (auto& c : g_counts) c.store(0);
}

long long RegistryCallCounter::Count(Kind kind) { return g_counts[kind].load(); }

long long RegistryCallCounter::Total() {
    long long total = 0;
    for (auto& c : g_counts) total += c.load();
    return total;
}

const char* RegistryCallCounter::Name(Kind kind) {
    static const char* const names[kKinds] = {
        "RegCreateKeyExA", "RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA",
        "RegEnumKey(Ex)A", "RegCloseKey",   "RegDeleteKeyA",  "RegQueryInfoKeyA",
        "RegNotifyChange"};
    return names[kind];
}
