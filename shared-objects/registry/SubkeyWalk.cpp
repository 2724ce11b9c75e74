/*
 * Steps through subkeys by index, passing over unreadable ones.
 */
#include "registry/SubkeyWalk.h"

#include "registry/RegistryAccess.h"

SubkeyWalk::SubkeyWalk(HKEY key) : m_key(key), m_ended(key == nullptr) {}

bool SubkeyWalk::Next() {
    for (int failing = 0; !m_ended;) {
        // Set anew for each attempt, because the call overwrites it with the name's length.
        DWORD size = kNameSize;
        FILETIME written = {};
        // The index advances on failure too, so a bad subkey is not tried again.
        const LONG rc = mendwell::registry::EnumSubkey(m_key, m_index++, m_name, &size, &written);
        if (rc == ERROR_SUCCESS) {
            if (m_name[0] == '\0') break;
            m_lastWrite = written;
            return true;
        }
        if (rc == ERROR_NO_MORE_ITEMS || ++failing >= kLongestFailingRun) break;
    }
    m_ended = true;
    m_name[0] = '\0';
    return false;
}
