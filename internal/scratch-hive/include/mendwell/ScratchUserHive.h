#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "mendwell/ScopedHkcuOverride.h"
#include "registry/RegistryAccess.h"

namespace mendwell {

// A private HKEY_CURRENT_USER for the owner's lifetime, for tests, benchmarks and test hosts.
//
// The constructor makes HKEY_CURRENT_USER the real one again (so the scratch key lands below
// the user's own hive), removes any leftover key at `parent\name`, creates that key afresh and
// redirects HKEY_CURRENT_USER onto it. The destructor undoes the redirection, closes the key
// and deletes it with everything below it; with EmptyParent::Remove it also deletes `parent`
// when nothing else is left below it. When a step fails, ok() is false, failedStep() names it
// and error() gives its code; whatever was done before it is still undone by the destructor.
// Make and destroy it on one thread, before and after the registry work it isolates.
class ScratchUserHive {
public:
    enum class EmptyParent { Keep, Remove };

    ScratchUserHive(const std::string& parent, const std::string& name, EmptyParent emptyParent)
        : m_parent(parent), m_path(parent + "\\" + name), m_emptyParent(emptyParent) {
        ScopedHkcuOverride::Restore();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());  // the key itself too
        m_error = ::RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, m_key.put(),
                                    nullptr);
        if (m_error != ERROR_SUCCESS) {
            m_failedStep = "creating the scratch key";
            return;
        }
        m_override.emplace(m_key.get());
        if (!m_override->ok()) {
            m_error = m_override->error();
            m_failedStep = "redirecting HKEY_CURRENT_USER";
        }
    }
    ScratchUserHive(const ScratchUserHive&) = delete;
    ScratchUserHive& operator=(const ScratchUserHive&) = delete;
    ~ScratchUserHive() {
        // The redirection goes first, then the key it points at, then the key's contents.
        m_override.reset();
        const bool created = static_cast<bool>(m_key);
        m_key.reset();
        if (!created) return;
        ::RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());  // the key itself too
        // Fails, as it should, while another process still has its own key below the parent.
        if (m_emptyParent == EmptyParent::Remove)
            ::RegDeleteKeyA(HKEY_CURRENT_USER, m_parent.c_str());
    }

    bool ok() const noexcept { return m_failedStep == nullptr; }
    const char* failedStep() const noexcept { return m_failedStep; }
    LONG error() const noexcept { return m_error; }
    // The real key that stands in for HKEY_CURRENT_USER; null when it could not be created.
    HKEY key() const noexcept { return m_key.get(); }
    // The key's path below the real HKEY_CURRENT_USER.
    const std::string& path() const noexcept { return m_path; }

private:
    std::string m_parent;
    std::string m_path;
    EmptyParent m_emptyParent;
    registry::UniqueKey m_key;
    std::optional<ScopedHkcuOverride> m_override;
    const char* m_failedStep = nullptr;
    LONG m_error = ERROR_SUCCESS;
};

}  // namespace mendwell
