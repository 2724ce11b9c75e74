#pragma once

#include <windows.h>

#include <string>

namespace programtest {

// Every key and value below `root` (key paths, value names, types and bytes in hex), one per
// line in a stable order: two snapshots are equal exactly when nothing below `root` changed.
std::string RegistrySnapshot(HKEY root = HKEY_CURRENT_USER);

// A value's type and bytes; `found` false when it does not exist.
struct RawValue {
    bool found = false;
    DWORD type = 0;
    std::string bytes;
};
RawValue ReadRawValue(const char* keyPath, const char* name);

bool KeyExists(const char* keyPath);

}  // namespace programtest
