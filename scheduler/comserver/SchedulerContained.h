#pragma once

#include "Scheduler_COMObject.h"

// The scheduler executive embedded in an aggregate (SchedulerAggregate): its QueryInterface,
// AddRef and Release forward to the controlling object, whose IUnknown it holds in place of a
// reference count (not owned: the outer owns the aggregate). Its lifetime is the aggregate's.
class SchedulerContained final : public Scheduler_COMObject {
public:
    explicit SchedulerContained(IUnknown* outer);
    ~SchedulerContained() override;
    SchedulerContained(const SchedulerContained&) = delete;
    SchedulerContained& operator=(const SchedulerContained&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
};
