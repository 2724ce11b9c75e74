/*
 * Opens or creates a key below HKEY_CURRENT_USER and requests one change notification at a time
 * for it, signalled through an event; Arm fails until Open has succeeded.
 */
#include "KeyWatch.h"

#include <utility>

namespace agent {

bool KeyWatch::Open(const std::string& path) {
    mendwell::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    mendwell::registry::UniqueKey key;
    if (mendwell::registry::CreateKey(HKEY_CURRENT_USER, path.c_str(),
                                      KEY_NOTIFY | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                                      key) != ERROR_SUCCESS)
        return false;
    m_key = std::move(key);
    m_event = std::move(event);
    return true;
}

bool KeyWatch::Arm() {
    if (!m_key || !m_event) return false;
    // Cleared before the request, since clearing it afterwards could wipe out a change that came
    // in between.
    ResetEvent(m_event.get());
    return mendwell::registry::ArmChangeNotification(
               m_key.get(), true, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
               m_event.get()) == ERROR_SUCCESS;
}

}  // namespace agent
