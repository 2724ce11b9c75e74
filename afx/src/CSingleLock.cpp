#include "afx/CSingleLock.h"

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock)
    : m_pObject(object), m_acquired(false) {
    if (initialLock) Lock(INFINITE);
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD timeout) {
    if (m_acquired.load(std::memory_order_acquire)) return TRUE;
    if (!m_pObject || !m_pObject->Lock(timeout)) return FALSE;
    m_acquired.store(true, std::memory_order_release);
    return TRUE;
}

// The flag is cleared before the unit goes back, so that of two threads racing here only the
// one that cleared it gives anything back; a refused unit sets it again.
template <typename GiveBack>
BOOL CSingleLock::Release(GiveBack giveBack) {
    bool held = true;
    if (!m_acquired.compare_exchange_strong(held, false, std::memory_order_acq_rel)) return TRUE;
    if (giveBack()) return TRUE;
    m_acquired.store(true, std::memory_order_release);
    return FALSE;
}

BOOL CSingleLock::Unlock() {
    return Release([this] { return m_pObject->Unlock(); });
}

BOOL CSingleLock::Unlock(LONG count, LPLONG prevCount) {
    return Release([this, count, prevCount] { return m_pObject->Unlock(count, prevCount); });
}

BOOL CSingleLock::IsLocked() { return m_acquired.load(std::memory_order_acquire) ? TRUE : FALSE; }
