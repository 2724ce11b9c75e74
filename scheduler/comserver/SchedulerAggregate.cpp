/*
 * Builds an aggregated executive and keeps its lifetime apart from the outer object's. Create
 * starts with a count of 0, and its query for IUnknown raises that to 1. Later queries for other
 * interfaces go through the embedded object, while Release on the wrapper alone decides when the
 * whole is retired.
 */
#include "comserver/SchedulerAggregate.h"

#include "comserver/ComModule.h"
#include "mendwell/Boundary.h"

SchedulerAggregate::SchedulerAggregate(IUnknown* outer) : m_contained(outer) {
    ComModule::Lock();
}

SchedulerAggregate::~SchedulerAggregate() { ComModule::Unlock(); }

HRESULT SchedulerAggregate::Create(IUnknown* outer, void** ppv) {
    // Constructing can fail only for want of memory (of the object or of its engine's
    // parts), whichever way the allocator reports it.
    SchedulerAggregate* created =
        mendwell::GuardResult<SchedulerAggregate*>([outer] { return new SchedulerAggregate(outer); }, nullptr);
    if (!created) return E_OUTOFMEMORY;
    return created->QueryInterface(IID_IUnknown, ppv);  // cannot fail: the wrapper itself
}

HRESULT STDMETHODCALLTYPE SchedulerAggregate::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        // Counts on the wrapper, not on the outer, so the outer can end the aggregate by releasing
        // this pointer.
        AddRef();
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
    }
    return ComObjectRoot::InternalQueryInterface(&m_contained, Scheduler_COMObject::_GetEntries(),
                                                 iid, ppv);
}

ULONG STDMETHODCALLTYPE SchedulerAggregate::AddRef() { return InternalAddRef(); }

ULONG STDMETHODCALLTYPE SchedulerAggregate::Release() {
    bool reachedZero = false;
    const ULONG count = InternalRelease(&reachedZero);
    // No plain delete here: a worker may still be running the embedded engine.
    if (reachedZero) m_contained.Retire(&SchedulerAggregate::Destroy, this);
    // A local copy, since Retire may already have destroyed this object.
    return count;
}

void SchedulerAggregate::Destroy(void* self) noexcept {
    delete static_cast<SchedulerAggregate*>(self);
}
