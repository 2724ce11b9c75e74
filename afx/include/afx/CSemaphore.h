#pragma once

#include "afx/CSyncObject.h"

// A counting semaphore. A unit taken by Lock belongs to no thread: any thread may give it back,
// which is what lets one thread take a unit and another return it.
class AFX_API CSemaphore : public CSyncObject {
    DECLARE_DYNAMIC(CSemaphore)
public:
    // Creates (or, with the name of an existing semaphore, opens) the semaphore. When that
    // fails the object holds no handle: Lock returns FALSE and Unlock gives nothing back.
    explicit CSemaphore(LONG initialCount = 1, LONG maxCount = 1, const char* name = nullptr,
                        LPSECURITY_ATTRIBUTES securityAttributes = nullptr);
    ~CSemaphore() override;

    // One unit back.
    BOOL Unlock() override;
    // `count` units back; FALSE, and the count unchanged, when that would pass the maximum.
    // *prevCount (when not null) receives the count before the call, on success only.
    BOOL Unlock(LONG count, LPLONG prevCount = nullptr) override;
};
