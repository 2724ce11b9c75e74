#include "comserver/SchedulerInstance.h"

#include "afx/CException.h"
#include "comserver/ComModule.h"

SchedulerInstance::SchedulerInstance() { ComModule::Lock(); }

SchedulerInstance::~SchedulerInstance() { ComModule::Unlock(); }

HRESULT SchedulerInstance::Create(REFIID iid, void** ppv) {
    SchedulerInstance* created = nullptr;
    try {
        created = new SchedulerInstance;
    } catch (CException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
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
