/*
 * Sends all three IUnknown calls to the outer object, so clients of the embedded executive see one
 * identity and one shared reference count.
 */
#include "comserver/SchedulerContained.h"

SchedulerContained::SchedulerContained(IUnknown* outer) : m_outer(outer) {}

SchedulerContained::~SchedulerContained() = default;

HRESULT STDMETHODCALLTYPE SchedulerContained::QueryInterface(REFIID iid, void** ppv) {
    return m_outer->QueryInterface(iid, ppv);
}

ULONG STDMETHODCALLTYPE SchedulerContained::AddRef() { return m_outer->AddRef(); }

ULONG STDMETHODCALLTYPE SchedulerContained::Release() { return m_outer->Release(); }
