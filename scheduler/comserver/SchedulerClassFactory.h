#pragma once

#include <windows.h>
#include <unknwn.h>

#include "ComObjectRoot.h"

// The class object of the scheduler executive: it makes plain and aggregated
// Scheduler_COMObject instances. While it lives it holds one module lock count; the module's
// cache (ComModule) owns one reference to it from the first request to process detach.
// Any thread may use it (threading model "both").
class SchedulerClassFactory final : public IClassFactory, private ComObjectRoot {
public:
    // The class-object creator of the class table: a new class object, asked for `iid`. An
    // outer object gives CLASS_E_NOAGGREGATION. E_POINTER for a null `ppv`; otherwise *ppv is
    // null unless S_OK. E_OUTOFMEMORY when it cannot be made; a failed query (E_NOINTERFACE)
    // destroys the new object at once. The module lock count is unchanged by a failure.
    static HRESULT CreateClassObject(IUnknown* outer, REFIID iid, void** ppv);

    // IUnknown and IClassFactory give this object; anything else E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // Destroys the object when the count reaches 0; a count of 0 stays 0.
    ULONG STDMETHODCALLTYPE Release() override;

    // A null outer makes a plain instance asked for `iid`. An outer with IID_IUnknown makes an
    // aggregated instance and hands out its own (non-delegating) IUnknown; an outer with any
    // other identifier gives CLASS_E_NOAGGREGATION. E_POINTER for a null `ppv`; otherwise *ppv
    // is null unless S_OK. A failed query destroys the new instance at once; E_OUTOFMEMORY when
    // it cannot be made. Each live instance holds one module lock count.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
    // Non-zero adds one module lock count, zero takes one away. Always S_OK.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    SchedulerClassFactory();
    ~SchedulerClassFactory();
    SchedulerClassFactory(const SchedulerClassFactory&) = delete;
    SchedulerClassFactory& operator=(const SchedulerClassFactory&) = delete;
};
