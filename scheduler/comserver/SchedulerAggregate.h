#pragma once

#include <windows.h>
#include <unknwn.h>

#include "ComObjectRoot.h"
#include "comserver/SchedulerContained.h"

// An aggregated scheduler executive: the wrapper's own non-delegating IUnknown and reference
// count, followed by the embedded executive that forwards to the controlling object. It holds
// one module lock count from construction to destruction.
//
// The non-delegating QueryInterface answers IID_IUnknown with the wrapper itself and any other
// identifier from the embedded object's interface table, so the Executive interface is the
// embedded object's and counts its references on the outer. When the wrapper's count reaches 0
// the wrapper is destroyed as SchedulerInstance is (Executive::Retire).
class SchedulerAggregate final : public IUnknown, private ComObjectRoot {
public:
    // A new aggregate for `outer`, handing out its non-delegating IUnknown with count 1
    // (ppv checked by the caller). E_OUTOFMEMORY when it cannot be made.
    static HRESULT Create(IUnknown* outer, void** ppv);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

private:
    explicit SchedulerAggregate(IUnknown* outer);
    ~SchedulerAggregate();
    SchedulerAggregate(const SchedulerAggregate&) = delete;
    SchedulerAggregate& operator=(const SchedulerAggregate&) = delete;

    static void Destroy(void* self) noexcept;

    SchedulerContained m_contained;
};
