/*
 * Reads the registry for tests, either a whole subtree as one text to compare before and after, or
 * one value or key below HKEY_CURRENT_USER. The subtree walk is recursive and collects its lines
 * in a sorted map, so the order in which the registry lists entries does not reach the text. Keys
 * are opened and not created, so looking changes nothing.
 */
#include "RegistrySnapshot.h"

#include <cstdio>
#include <map>
#include <vector>

#include "registry/RegistryAccess.h"

namespace programtest {

namespace {

void Dump(HKEY key, const std::string& path, std::map<std::string, std::string>& lines) {
    // The key gets a line of its own, so one without values still shows up.
    lines[path + "\\"] = "key";
    for (DWORD index = 0;; ++index) {
        char name[16384];
        // Both lengths are overwritten by the call, so they start at the full buffer size for each
        // value.
        DWORD nameLength = sizeof name;
        std::vector<BYTE> data(65536);
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            break;
        }
        std::string hex;
        char byte[4];
        for (DWORD i = 0; i < size; ++i) {
            std::snprintf(byte, sizeof byte, "%02X", data[i]);
            hex += byte;
        }
        lines[path + "\\" + name + "="] = std::to_string(type) + ":" + hex;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        if (RegEnumKeyA(key, index, name, sizeof name) != ERROR_SUCCESS) break;
        mendwell::registry::UniqueKey child;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, child.put()) == ERROR_SUCCESS) {
            Dump(child.get(), path + "\\" + name, lines);
        } else {
            // Recorded, so that its coming or going still shows in a comparison.
            lines[path + "\\" + name + "\\"] = "unopenable";
        }
    }
}

}  // namespace

std::string RegistrySnapshot(HKEY root) {
    std::map<std::string, std::string> lines;
    Dump(root, "", lines);
    std::string text;
    for (const auto& line : lines) text += line.first + " " + line.second + "\n";
    return text;
}

RawValue ReadRawValue(const char* keyPath, const char* name) {
    RawValue value;
    mendwell::registry::UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return value;
    }
    // The first call gives the size, the second the bytes; found turns true after both.
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
        return value;
    }
    value.bytes.resize(size);
    if (RegQueryValueExA(key.get(), name, nullptr, &value.type,
                         reinterpret_cast<BYTE*>(&value.bytes[0]), &size) != ERROR_SUCCESS) {
        return value;
    }
    value.bytes.resize(size);
    value.found = true;
    return value;
}

bool KeyExists(const char* keyPath) {
    mendwell::registry::UniqueKey key;
    return RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

}  // namespace programtest
