#pragma once

#include <atomic>

#include "afx/CSyncObject.h"

// Holds at most one unit of one synchronisation object, and gives back a unit it holds when it
// is destroyed.
//
// A unit taken by Lock on one thread may be given back by Unlock on another, as long as the
// object itself allows that (a CSemaphore does; a mutex does not). The lock's own "held" flag
// is atomic, so the two threads of such a hand-over may use the lock without further
// synchronisation, and of several racing Unlock calls exactly one gives the unit back. Lock
// itself is not meant to race with another Lock on the same CSingleLock.
//
// The synchronisation object is not owned and must outlive the lock.
class AFX_API CSingleLock {
public:
    // With initialLock TRUE, waits without limit for a unit (see Lock).
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    // Gives back a unit this lock still holds.
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // Takes one unit, waiting at most `timeout` milliseconds. TRUE when this lock holds a unit
    // afterwards; a lock that already holds one takes no second unit and returns TRUE. FALSE
    // on a time-out, a failed wait or a null object.
    BOOL Lock(DWORD timeout = INFINITE);

    // Give back the held unit: Unlock() through the object's Unlock(), Unlock(count, prev)
    // through the object's Unlock(count, prev). Nothing is given back, and prevCount is not
    // written, unless this lock holds a unit, that is unless a Lock succeeded and no Unlock
    // has given its unit back since. Result: TRUE when this lock holds no unit afterwards;
    // FALSE when the object refused the unit, and then the lock still holds it.
    BOOL Unlock();
    BOOL Unlock(LONG count, LPLONG prevCount = nullptr);

    // TRUE while this lock holds a unit.
    BOOL IsLocked();

private:
    template <typename GiveBack>
    BOOL Release(GiveBack giveBack);

    CSyncObject* m_pObject;
    std::atomic<bool> m_acquired;
};
