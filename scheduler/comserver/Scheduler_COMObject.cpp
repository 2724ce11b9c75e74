#include "Scheduler_COMObject.h"

namespace {

// The engine's side of the frame's stop: its waits end on the request, and a new run starts
// with the request withdrawn and the engine running again.
Executive::StopSignal EngineStop(Scheduler& engine) {
    return Executive::StopSignal{
        [](void* context) { static_cast<Scheduler*>(context)->RequestStop(); },
        [](void* context) { static_cast<Scheduler*>(context)->ResetStop(); },
        &engine,
    };
}

}  // namespace

Scheduler_COMObject::Scheduler_COMObject() : Executive(), ComObjectRoot(), scheduler() {
    SignalOnStop(EngineStop(scheduler));
}

Scheduler_COMObject::Scheduler_COMObject(const Scheduler_COMObject& source)
    : Executive(source), ComObjectRoot(source), scheduler(source.scheduler) {
    SignalOnStop(EngineStop(scheduler));
}

Scheduler_COMObject& Scheduler_COMObject::operator=(const Scheduler_COMObject&) {
    return *this;
}

Scheduler_COMObject::~Scheduler_COMObject() {
    // Before `scheduler` is destroyed: the worker runs the engine.
    StopBeforeDestruction();
}

EXECUTIVETYPE STDMETHODCALLTYPE Scheduler_COMObject::ExecutiveType() {
    return EXECUTIVETYPE_SCHEDULER;
}

unsigned int Scheduler_COMObject::DoWork() {
    scheduler.InitScheduler();  // never throws
    return 0;
}

const ComInterfaceEntry* WINAPI Scheduler_COMObject::_GetEntries() {
    // Where the Executive interface lies in the object, worked out rather than assumed 0 (an
    // object at an arbitrary non-null address, never dereferenced).
    static const DWORD_PTR kExecutiveOffset =
        reinterpret_cast<DWORD_PTR>(static_cast<IExecutive*>(
            reinterpret_cast<Scheduler_COMObject*>(sizeof(void*) * 16))) -
        sizeof(void*) * 16;
    static const ComInterfaceEntry _entries[] = {
        {&IID_Executive, kExecutiveOffset},
        {nullptr, 0},
    };
    return _entries;
}

HRESULT Scheduler_COMObject::_InternalQueryInterface(REFIID iid, void** ppv) {
    return ComObjectRoot::InternalQueryInterface(this, _GetEntries(), iid, ppv);
}
