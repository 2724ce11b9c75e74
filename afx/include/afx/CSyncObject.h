#pragma once

#include "afx/CObject.h"

// The base of the library's synchronisation objects: owns one kernel object handle, closed
// exactly once, when the object is destroyed. The handle is null when the object could not be
// made; Lock then fails and Unlock gives nothing back. Not copyable. Lock and Unlock may be
// called from any thread; what a unit of the object is, and whether it belongs to a thread,
// depends on the kind of object.
class AFX_API CSyncObject : public CObject {
    DECLARE_DYNAMIC(CSyncObject)
public:
    ~CSyncObject() override;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    // The handle for waits, or null. Still owned by this object.
    operator HANDLE() const;

    // Waits up to `timeout` milliseconds for the object; TRUE when it was acquired (also as
    // an abandoned mutex, which the caller then owns).
    virtual BOOL Lock(DWORD timeout = INFINITE);
    // Gives back what one successful Lock took; TRUE on success.
    virtual BOOL Unlock() = 0;
    // Gives back `count` units and, when prevCount is not null, stores the count before the
    // call there. The base has no counts and only reports success.
    virtual BOOL Unlock(LONG count, LPLONG prevCount = nullptr);

protected:
    // Takes ownership of `handle`, which may be null (a failed creation).
    explicit CSyncObject(HANDLE handle);

private:
    HANDLE m_hObject;
};
