/*
 * Arm opens the scheduler key and ties its change notification to one reusable event, which
 * Pending polls and Signal sets by hand. Renew repeats the request on the key that Arm kept, so it
 * needs an earlier successful Arm.
 */
#include "scheduler/ScheduleWatch.h"

#include "Registry.h"
#include "registry/RegistryAccess.h"
#include "mendwell/ProductKeys.h"

namespace {

const char* const kBasePath = mendwell::kProductKeyPath;
const char kSchedulerSection[] = "Scheduler";
const DWORD kChanges = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

}  // namespace

ScheduleWatch::ScheduleWatch() : m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

bool ScheduleWatch::Arm() {
    m_armed = false;
    m_key.reset();  // closing the key ends its request
    if (!m_event) return false;
    // Must follow the key's closing, which itself signals the event of an outstanding request, and
    // precede the new request, or a change arriving in between would be erased.
    ResetEvent(m_event.get());
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) return false;
    mendwell::registry::UniqueKey key(scheduler.key());
    scheduler.key(nullptr);  // the handle is the owner's now
    if (mendwell::registry::ArmChangeNotification(key.get(), true, kChanges, m_event.get()) !=
        ERROR_SUCCESS)
        return false;
    // Kept only on success; on failure the local key closes on return and m_armed stays false.
    m_key = std::move(key);
    m_armed = true;
    return true;
}

bool ScheduleWatch::Pending() const {
    // The zero timeout only tests the event, and manual reset leaves it set, so repeated calls
    // agree until Arm or Renew.
    return !m_armed || WaitForSingleObject(m_event.get(), 0) == WAIT_OBJECT_0;
}

HANDLE ScheduleWatch::ChangeEvent() const { return m_armed ? m_event.get() : nullptr; }

bool ScheduleWatch::Renew() {
    if (!m_armed) return false;
    if (mendwell::registry::ArmChangeNotification(m_key.get(), true, kChanges, m_event.get()) !=
        ERROR_SUCCESS) {
        m_armed = false;  // Pending() is true from now on: the engine reads after every wait
        return false;
    }
    return true;
}

void ScheduleWatch::Signal() {
    if (m_event) SetEvent(m_event.get());
}
