#include "EventLogLocation.h"

#include <windows.h>

#include <cstring>

#include "mendwell/UniqueHKey.h"
#include "mendwell/ProductKeys.h"

namespace {

const char kKeyPath[] = MENDWELL_PRODUCT_KEY "Context_EventLog";
const char kValueName[] = "EventLog_Location";
const char kDefaultLocation[] = "C:\\EventLog.dat";
const DWORD kLocationBufferSize = 261;

}  // namespace

std::string EventLogLocation() {
    mendwell::UniqueHKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return kDefaultLocation;
    }
    char buffer[kLocationBufferSize];
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key.get(), kValueName, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        size == 0 || size > sizeof buffer) {
        return kDefaultLocation;
    }
    return std::string(buffer, strnlen(buffer, size));
}
