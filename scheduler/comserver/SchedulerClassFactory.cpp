/*
 * Makes the class object and, through it, the executives. A null outer leads to SchedulerInstance,
 * any other to SchedulerAggregate. The constructor and destructor pair one module lock with one
 * unlock, so a creation that fails after construction still leaves the lock count balanced.
 */
#include "comserver/SchedulerClassFactory.h"

#include <new>

#include "comserver/ComModule.h"
#include "comserver/SchedulerAggregate.h"
#include "comserver/SchedulerInstance.h"

namespace {

// Offset 0 fits because QueryInterface passes a pointer already converted to IClassFactory.
const ComInterfaceEntry kClassObjectEntries[] = {
    {&IID_IClassFactory, 0},
    {nullptr, 0},
};

}  // namespace

SchedulerClassFactory::SchedulerClassFactory() { ComModule::Lock(); }

SchedulerClassFactory::~SchedulerClassFactory() { ComModule::Unlock(); }

HRESULT SchedulerClassFactory::CreateClassObject(IUnknown* outer, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;

    SchedulerClassFactory* created = new (std::nothrow) SchedulerClassFactory;
    if (!created) return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(iid, ppv);
    // A failed query took no reference, so the count is still 0 and Release would never reach the
    // delete.
    if (FAILED(hr)) delete created;
    return hr;
}

HRESULT STDMETHODCALLTYPE SchedulerClassFactory::QueryInterface(REFIID iid, void** ppv) {
    return ComObjectRoot::InternalQueryInterface(static_cast<IClassFactory*>(this),
                                                 kClassObjectEntries, iid, ppv);
}

ULONG STDMETHODCALLTYPE SchedulerClassFactory::AddRef() { return InternalAddRef(); }

ULONG STDMETHODCALLTYPE SchedulerClassFactory::Release() {
    bool reachedZero = false;
    const ULONG count = InternalRelease(&reachedZero);
    if (reachedZero) delete this;
    // Read from the local, as the object may be gone by now.
    return count;
}

HRESULT STDMETHODCALLTYPE SchedulerClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                                void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The outer must first receive the non-delegating IUnknown, the one pointer that controls the
    // aggregate's own lifetime; hence the aggregate's Create needs no identifier.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return outer ? SchedulerAggregate::Create(outer, ppv) : SchedulerInstance::Create(iid, ppv);
}

HRESULT STDMETHODCALLTYPE SchedulerClassFactory::LockServer(BOOL lock) {
    if (lock) {
        ComModule::Lock();
    } else {
        ComModule::Unlock();
    }
    return S_OK;
}
