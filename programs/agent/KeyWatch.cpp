#include "KeyWatch.h"

namespace agent {

bool KeyWatch::Open(const std::string& path) {
    mendwell::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    HKEY raw = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                        KEY_NOTIFY | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS)
        return false;
    m_key.reset(raw);
    m_event = std::move(event);
    return true;
}

bool KeyWatch::Arm() {
    if (!m_key || !m_event) return false;
    ResetEvent(m_event.get());
    return RegNotifyChangeKeyValue(m_key.get(), TRUE,
                                   REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                   m_event.get(), TRUE) == ERROR_SUCCESS;
}

}  // namespace agent
