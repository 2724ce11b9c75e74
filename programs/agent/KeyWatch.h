#pragma once

#include <windows.h>

#include <string>

#include "registry/RegistryAccess.h"
#include "mendwell/UniqueHandle.h"

namespace agent {

// Change notification for one key below HKEY_CURRENT_USER and everything below it: a value
// set or deleted, a subkey made or removed. Arm asks for one notification; the event is set
// when the next change after the call comes (RegNotifyChangeKeyValue, asynchronous). The key
// is opened, and created where missing, by Open.
//
// The notification belongs to the thread that armed it (it also fires when that thread ends),
// so one thread, the agent's main thread, arms and waits.
class KeyWatch {
public:
    KeyWatch() = default;
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;
    ~KeyWatch() = default;  // the key goes first: that ends a pending notification

    // Opens (or creates) HKEY_CURRENT_USER\`path` and makes the event. false, with nothing
    // held, when either cannot be made.
    bool Open(const std::string& path);
    // Open, unless this watch is open already (then true at once).
    bool OpenOnce(const std::string& path) { return m_event ? true : Open(path); }
    // Clears the event and asks for the next change. false when the registry refused.
    bool Arm();
    // Set by the next change after Arm; null before Open.
    HANDLE Event() const { return m_event.get(); }

private:
    mendwell::UniqueHandle m_event;
    mendwell::registry::UniqueKey m_key;  // after the event: closed first
};

}  // namespace agent
