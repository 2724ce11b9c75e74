#pragma once

#include <memory>
#include <string>

#include "mendwell/ScopedHkcuOverride.h"
#include "registry/RegistryAccess.h"

namespace programs {

// A testing aid. When the environment variable MENDWELL_HKCU_OVERRIDE names a key below the
// real HKEY_CURRENT_USER (for example "Software\MendwellTests\1234-1"), Apply makes that key
// stand in for HKEY_CURRENT_USER for the rest of the process (ScopedHkcuOverride), so that
// a test can run the program against a private registry of its own: a child process does not
// inherit its parent's override. Without the variable (or with it empty) nothing changes.
//
// The redirection reaches no further than the user's own hive: the key must already exist
// below the real HKEY_CURRENT_USER. It lasts until the object is destroyed; make one at the
// start of main, on the main thread, before any registry call.
class HkcuRedirection {
public:
    static constexpr const char* kVariable = "MENDWELL_HKCU_OVERRIDE";

    HkcuRedirection() = default;
    HkcuRedirection(const HkcuRedirection&) = delete;
    HkcuRedirection& operator=(const HkcuRedirection&) = delete;
    ~HkcuRedirection() = default;  // the override goes first, then the key it points at

    // true when there was nothing to do or the redirection took effect; false, with the
    // reason in `error` and nothing changed, when the key cannot be opened or the override
    // is refused. Call it once.
    bool Apply(std::string& error);

private:
    mendwell::registry::UniqueKey m_key;
    std::unique_ptr<mendwell::ScopedHkcuOverride> m_override;
};

}  // namespace programs
