/*
 * Redirects HKEY_CURRENT_USER onto a key below it that an environment variable names, and succeeds
 * without changing anything when the variable is absent or empty.
 */
#include "programs/HkcuRedirection.h"

#include <windows.h>

#include <vector>

#include "registry/RegistryAccess.h"

namespace programs {

bool HkcuRedirection::Apply(std::string& error) {
    const DWORD needed = GetEnvironmentVariableA(kVariable, nullptr, 0);
    if (needed <= 1) return true;  // absent or empty
    std::vector<char> path(needed);
    // The first call counts the terminator and the second does not: for 8 characters they return 9
    // and 8.
    if (GetEnvironmentVariableA(kVariable, path.data(), needed) + 1 != needed) return true;

    mendwell::registry::UniqueKey key;
    const LONG rc =
        mendwell::registry::OpenKey(HKEY_CURRENT_USER, path.data(), KEY_ALL_ACCESS, key);
    if (rc != ERROR_SUCCESS) {
        error = std::string(kVariable) + " names \"" + path.data() +
                "\", which is not a key below HKEY_CURRENT_USER (error " + std::to_string(rc) +
                ")";
        return false;
    }
    auto override_ = std::make_unique<mendwell::ScopedHkcuOverride>(key.get());
    if (!override_->ok()) {
        error = std::string("HKEY_CURRENT_USER cannot be redirected onto \"") + path.data() +
                "\"";
        return false;
    }
    // The override was made from this key's handle, so the key is kept beside it instead of
    // closing on return.
    m_key = std::move(key);
    m_override = std::move(override_);
    return true;
}

}  // namespace programs
