#pragma once

#include <windows.h>

namespace mendwell {

// Redirects the process's HKEY_CURRENT_USER onto `key` for the guard's lifetime, and back to
// the real one afterwards (RegOverridePredefKey). The key stays the caller's: the guard never
// closes it. ok() tells whether the redirection took effect; when it did not, nothing is undone.
class ScopedHkcuOverride {
public:
    explicit ScopedHkcuOverride(HKEY key) noexcept
        : m_ok(::RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS) {}
    ScopedHkcuOverride(const ScopedHkcuOverride&) = delete;
    ScopedHkcuOverride& operator=(const ScopedHkcuOverride&) = delete;
    ~ScopedHkcuOverride() {
        if (m_ok) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    }
    bool ok() const noexcept { return m_ok; }

private:
    bool m_ok;
};

}  // namespace mendwell
