#pragma once

#include <windows.h>

#include "mendwell/ScopedPredefinedKeyOverride.h"

namespace mendwell {

// Redirects the process's HKEY_CURRENT_USER onto `key` for the guard's lifetime, and back to
// the real one afterwards. The key stays the caller's: the guard never closes it. ok() tells
// whether the redirection took effect, error() the system's code for it; when it did not,
// nothing is undone.
class ScopedHkcuOverride {
public:
    explicit ScopedHkcuOverride(HKEY key) noexcept : m_override(HKEY_CURRENT_USER, key) {}
    ScopedHkcuOverride(const ScopedHkcuOverride&) = delete;
    ScopedHkcuOverride& operator=(const ScopedHkcuOverride&) = delete;
    ~ScopedHkcuOverride() = default;
    bool ok() const noexcept { return m_override.ok(); }
    LONG error() const noexcept { return m_override.error(); }

    // Makes HKEY_CURRENT_USER the real one again, whoever redirected it.
    static void Restore() noexcept { ScopedPredefinedKeyOverride::Restore(HKEY_CURRENT_USER); }

private:
    ScopedPredefinedKeyOverride m_override;
};

}  // namespace mendwell
