#pragma once

#include "ComObjectRoot.h"
#include "Executive.h"
#include "Scheduler.h"
#include "TemporaDefs.h"

// The scheduler executive: Tempora's one creatable component class. Its work routine runs the
// scheduler engine on the executive's worker thread, and it reports executive type 2.
//
// The class stays abstract: QueryInterface, AddRef and Release come from the wrapper that the
// class object makes around it (a stand-alone object, or one embedded in an aggregate). Hosts
// never make or copy it themselves; they get it through COM.
//
// Stop reaches the engine: every wait of the engine (for an event, and its idle pause) ends at
// once on the stop request, so Stop returns 1 as soon as a hand-over under way has finished.
// The engine is built from the registry only when the work starts; a Start after a run has
// ended and Stop has cleared the worker runs the engine again, from a fresh build.
//
// Layout: the Executive part, the 32-bit reference count (ComObjectRoot), then the engine, as
// hosts built against this class expect; what the parts keep besides lives outside the object
// (see Executive and Scheduler). Making one throws std::bad_alloc when memory runs out, which
// the class object reports as E_OUTOFMEMORY.
class TEMPORA_API Scheduler_COMObject : public Executive, public ComObjectRoot {
public:
    // The frame idle, the count 0, an engine on the wall clock with an empty list.
    Scheduler_COMObject();
    // An idle executive with count 0 and a new idle engine: nothing of the source's run or
    // references is taken.
    Scheduler_COMObject(const Scheduler_COMObject& source);
    // Changes nothing, like the frame's assignment.
    Scheduler_COMObject& operator=(const Scheduler_COMObject& source);
    // Stops a recorded worker before the engine goes (see Executive's destructor), so that
    // the engine's list is never freed under a running worker.
    ~Scheduler_COMObject() override;

    // Always EXECUTIVETYPE_SCHEDULER (2), in every state.
    EXECUTIVETYPE STDMETHODCALLTYPE ExecutiveType() override;

    // Runs the engine to its end (InitScheduler); its result is not used. Always 0.
    unsigned int DoWork() override;

    // The class's interface table: the Executive interface at the start of the object, then
    // the end pair. Static, valid for the life of the library.
    static const ComInterfaceEntry* WINAPI _GetEntries();

    // Answers a query from the interface table (ComObjectRoot::InternalQueryInterface), the
    // handed-out pointer counted through this object's own AddRef.
    HRESULT _InternalQueryInterface(REFIID iid, void** ppv);

protected:
    Scheduler scheduler;  // owned; runs on the worker thread only
};
