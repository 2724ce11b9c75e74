/*
 * Wraps a Win32 semaphore: the constructor creates it, the base class waits on it and closes it,
 * and Unlock gives units back.
 */
#include "afx/CSemaphore.h"

IMPLEMENT_DYNAMIC(CSemaphore, CSyncObject)

CSemaphore::CSemaphore(LONG initialCount, LONG maxCount, const char* name,
                       LPSECURITY_ATTRIBUTES securityAttributes)
    : CSyncObject(CreateSemaphoreA(securityAttributes, initialCount, maxCount, name)) {}

CSemaphore::~CSemaphore() = default;

BOOL CSemaphore::Unlock() { return Unlock(1, nullptr); }

BOOL CSemaphore::Unlock(LONG count, LPLONG prevCount) {
    HANDLE semaphore = *this;
    if (!semaphore) return FALSE;
    LONG previous = 0;
    if (!ReleaseSemaphore(semaphore, count, &previous)) return FALSE;
    // Written only after a successful release, so a refused one leaves the caller's variable
    // untouched.
    if (prevCount) *prevCount = previous;
    return TRUE;
}
