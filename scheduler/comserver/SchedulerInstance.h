#pragma once

#include "Scheduler_COMObject.h"

// A stand-alone scheduler executive: Scheduler_COMObject with its own reference count. It
// holds one module lock count from construction to destruction.
//
// When the last reference goes, the object is destroyed once no worker can touch it any more
// (Executive::Retire): at once when the worker ends within Stop's wait, as it does when the
// engine waits (its waits end on the stop request); otherwise by the worker itself when its
// work has ended. A last Release on the worker thread (a host releasing the object from
// inside a hand-over) asks the engine to stop, so that the engine ends after that hand-over,
// the host's lock unit goes back and the worker destroys the object. The last Release never
// waits longer than Stop does, and on the worker it does not wait at all.
class SchedulerInstance final : public Scheduler_COMObject {
public:
    // A new instance asked for `iid` (ppv checked by the caller). E_OUTOFMEMORY when it cannot
    // be made; a failed query destroys it at once and gives the failure.
    static HRESULT Create(REFIID iid, void** ppv);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

private:
    SchedulerInstance();
    ~SchedulerInstance() override;
    SchedulerInstance(const SchedulerInstance&) = delete;
    SchedulerInstance& operator=(const SchedulerInstance&) = delete;

    static void Destroy(void* self) noexcept;
};
