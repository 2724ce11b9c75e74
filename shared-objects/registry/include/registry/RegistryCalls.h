#pragma once

#include <windows.h>

namespace mendwell {
namespace registry {

// The registry functions that Quillet, Tempora and Glacine call, as one table with the
// contracts of advapi32's functions of the same names. Every registry call of those modules
// goes through the table that ActiveRegistryCalls() gives, so that a test can make a chosen
// call fail and a benchmark can count the calls. Each module that links the layer has a table
// of its own: a replacement reaches the calls of the module it is made in (a test program that
// links a module's objects, and Quillet's Registry class with them, reaches all their calls),
// never those of a product DLL, which exports nothing of the layer.
struct RegistryCalls {
    LONG(WINAPI* createKey)(HKEY root, LPCSTR path, DWORD reserved, LPSTR className,
                            DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                            PHKEY key, LPDWORD disposition);
    LONG(WINAPI* openKey)(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key);
    LONG(WINAPI* queryValue)(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size);
    LONG(WINAPI* setValue)(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size);
    LONG(WINAPI* enumKey)(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPSTR className, LPDWORD classSize, PFILETIME lastWrite);
    LONG(WINAPI* closeKey)(HKEY key);
    LONG(WINAPI* deleteKey)(HKEY parent, LPCSTR name);
    LONG(WINAPI* queryInfoKey)(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved,
                               LPDWORD subKeys, LPDWORD longestSubKey, LPDWORD longestClass,
                               LPDWORD values, LPDWORD longestValueName, LPDWORD longestValue,
                               LPDWORD securityDescriptor, PFILETIME lastWrite);
    LONG(WINAPI* notifyChange)(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                               BOOL asynchronous);
    LONG(WINAPI* deleteValue)(HKEY key, LPCSTR name);
    LONG(WINAPI* enumValue)(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                            LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
};

// advapi32's own functions: the table in use unless a ScopedRegistryCalls replaces it.
const RegistryCalls& SystemRegistryCalls() noexcept;

// The table in use now. Safe from any thread; a replacement is seen by calls that start after
// it was made.
const RegistryCalls& ActiveRegistryCalls() noexcept;

// Makes `calls` the table in use (null: advapi32's) and returns the one used until now. The
// table must stay alive and unchanged while it is in use. For ScopedRegistryCalls.
const RegistryCalls* ExchangeRegistryCalls(const RegistryCalls* calls) noexcept;

}  // namespace registry
}  // namespace mendwell
