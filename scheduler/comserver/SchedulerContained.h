#pragma once

#include "Scheduler_COMObject.h"

// The scheduler executive embedded in an aggregate (SchedulerAggregate): its QueryInterface,
// AddRef and Release forward to the controlling object, whose IUnknown it holds (not owned: the
// outer owns the aggregate); its own reference count stays 0. The outer is held here, after the
// Scheduler_COMObject part, because that part's count is 32 bits wide and a pointer is not on
// 64-bit Windows. Its lifetime is the aggregate's.
class SchedulerContained final : public Scheduler_COMObject {
public:
    explicit SchedulerContained(IUnknown* outer);
    ~SchedulerContained() override;
    SchedulerContained(const SchedulerContained&) = delete;
    SchedulerContained& operator=(const SchedulerContained&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

private:
    IUnknown* const m_outer;
};
