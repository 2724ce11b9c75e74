/*
 * Explains a location by reading one registry value and comparing its text with that location. The
 * lookup opens the key, asks for the value's type and size, then reads its bytes, and the first
 * step that fails returns the default with the reason in words. The stored source is turned into
 * its label separately.
 */
#include "LocationOrigin.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "mendwell/ProductKeys.h"
#include "registry/RegistryAccess.h"

namespace {

const char kKeyPath[] = MENDWELL_PRODUCT_KEY "Context_EventLog";
const char kValueName[] = "EventLog_Location";
// Built from the same macro as kKeyPath, so the messages name the key that is opened.
const char kValueText[] = "HKEY_CURRENT_USER\\" MENDWELL_PRODUCT_KEY "Context_EventLog\\EventLog_Location";

const char* TypeName(DWORD type) {
    switch (type) {
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_QWORD: return "REG_QWORD";
        default: return "another type";
    }
}

}  // namespace

const char* LocationOrigin::SourceName() const {
    switch (source) {
        case kValue: return "registry value";
        case kCommandLine: return "command line";
        case kDefault:
        default: return "default";
    }
}

LocationOrigin LocationOrigin::Of(const std::string& location) {
    mendwell::registry::UniqueKey key;
    if (mendwell::registry::OpenKey(HKEY_CURRENT_USER, kKeyPath, KEY_READ, key) != ERROR_SUCCESS) {
        return {kDefault, std::string("the key of ") + kValueText + " does not exist"};
    }
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer this asks only for the type and the size in bytes.
    LSTATUS status = mendwell::registry::QueryValue(key.get(), kValueName, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        return {kDefault, std::string(kValueText) + " is not set"};
    }
    if (status != ERROR_SUCCESS) return {kDefault, std::string(kValueText) + " cannot be read"};
    // The extra byte keeps the buffer from being empty when the value holds no data.
    std::vector<char> data(size + 1, '\0');
    status = mendwell::registry::QueryValue(key.get(), kValueName, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) return {kDefault, std::string(kValueText) + " cannot be read"};
    // Registry text may be stored with or without its closing zero, so the length ends at the
    // first zero or at `size`.
    const std::string text(data.data(), strnlen(data.data(), size));
    if (type == REG_SZ && text == location) return {kValue, kValueText};
    if (text == location) {
        return {kValue, std::string(kValueText) + " (of type " + TypeName(type) + ")"};
    }
    // The value is there but does not name `location`, so its type and size are given as the
    // reason.
    return {kDefault, std::string(kValueText) + ", " + TypeName(type) + " of " +
                          std::to_string(size) + " bytes, cannot be used"};
}
