#include "comserver/SchedulerInstance.h"

#include "comserver/ComModule.h"
#include "mendwell/Boundary.h"

SchedulerInstance::SchedulerInstance() { ComModule::Lock(); }

SchedulerInstance::~SchedulerInstance() { ComModule::Unlock(); }

HRESULT SchedulerInstance::Create(REFIID iid, void** ppv) {
    // Constructing can fail only for want of memory (of the object or of its engine's
    // parts), whichever way the allocator reports it.
    SchedulerInstance* created =
        mendwell::GuardResult<SchedulerInstance*>([] { return new SchedulerInstance; }, nullptr);
    if (!created) return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(iid, ppv);
    if (FAILED(hr)) delete created;  // never started: no worker to wait for
    return hr;
}

HRESULT STDMETHODCALLTYPE SchedulerInstance::QueryInterface(REFIID iid, void** ppv) {
    return _InternalQueryInterface(iid, ppv);
}

ULONG STDMETHODCALLTYPE SchedulerInstance::AddRef() { return InternalAddRef(); }

ULONG STDMETHODCALLTYPE SchedulerInstance::Release() {
    bool reachedZero = false;
    const ULONG count = InternalRelease(&reachedZero);
    if (reachedZero) Retire(&SchedulerInstance::Destroy, this);
    return count;
}

void SchedulerInstance::Destroy(void* self) noexcept { delete static_cast<SchedulerInstance*>(self); }
