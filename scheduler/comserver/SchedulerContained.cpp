#include "comserver/SchedulerContained.h"

SchedulerContained::SchedulerContained(IUnknown* outer) { SetOuter(outer); }

SchedulerContained::~SchedulerContained() = default;

HRESULT STDMETHODCALLTYPE SchedulerContained::QueryInterface(REFIID iid, void** ppv) {
    return Outer()->QueryInterface(iid, ppv);
}

ULONG STDMETHODCALLTYPE SchedulerContained::AddRef() { return Outer()->AddRef(); }

ULONG STDMETHODCALLTYPE SchedulerContained::Release() { return Outer()->Release(); }
