#pragma once

#include <windows.h>

namespace mendwell {

// Redirects one of the process's predefined keys (HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, ...)
// onto `key` for the guard's lifetime, and back to the real one afterwards
// (RegOverridePredefKey). The key stays the caller's: the guard never closes it. ok() tells
// whether the redirection took effect, error() the system's code for it; when it did not,
// nothing is undone. This is the only place that redirects a predefined key.
class ScopedPredefinedKeyOverride {
public:
    ScopedPredefinedKeyOverride(HKEY predefined, HKEY key) noexcept
        : m_predefined(predefined),
          m_result(::RegOverridePredefKey(predefined, key)) {}
    ScopedPredefinedKeyOverride(const ScopedPredefinedKeyOverride&) = delete;
    ScopedPredefinedKeyOverride& operator=(const ScopedPredefinedKeyOverride&) = delete;
    ~ScopedPredefinedKeyOverride() {
        if (ok()) Restore(m_predefined);
    }
    bool ok() const noexcept { return m_result == ERROR_SUCCESS; }
    LONG error() const noexcept { return m_result; }

    // Makes `predefined` the real key again, whoever redirected it; harmless when it is not
    // redirected.
    static void Restore(HKEY predefined) noexcept { ::RegOverridePredefKey(predefined, nullptr); }

private:
    HKEY m_predefined;
    LONG m_result;
};

}  // namespace mendwell
