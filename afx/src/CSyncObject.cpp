#include "afx/CSyncObject.h"

#include "mendwell/UniqueHandle.h"

IMPLEMENT_DYNAMIC(CSyncObject, CObject)

CSyncObject::CSyncObject(HANDLE handle) : m_hObject(handle) {}

// The exported class keeps its one handle field; the handle owner closes it.
CSyncObject::~CSyncObject() { mendwell::UniqueHandle closing(m_hObject); }

CSyncObject::operator HANDLE() const { return m_hObject; }

BOOL CSyncObject::Lock(DWORD timeout) {
    if (!m_hObject) return FALSE;
    DWORD result = WaitForSingleObject(m_hObject, timeout);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

BOOL CSyncObject::Unlock(LONG, LPLONG) { return TRUE; }
