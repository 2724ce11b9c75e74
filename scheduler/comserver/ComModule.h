#pragma once

#include <windows.h>

struct ClassTableEntry;

// The state of Tempora as an in-process COM server, one per loaded library, alive from
// process attach (Attach, from the entry point) to process detach (Detach): the instance
// handle, the class table, the module lock count and the critical section under which the
// class objects are made.
//
// The lock count counts live class objects, live instances (plain or aggregated) and
// LockServer locks; it changes only through interlocked operations and never goes below 0 (an
// unlock too many does nothing, so that it cannot hide a live object from DllCanUnloadNow).
// Everything except Attach and Detach may be called from any thread.
class ComModule {
public:
    // Process attach: records the instance and the table (not owned; it must outlive the
    // module state), lock count 0, no cached class object, the critical section initialised.
    // Does not wait and does not throw beyond running out of memory.
    static void Attach(HINSTANCE instance, ClassTableEntry* classes);
    // Process detach: releases the cached class objects (the module's reference), sets the
    // cache to null and deletes the critical section. Harmless without an Attach.
    static void Detach();

    // The library's instance handle; null outside Attach..Detach.
    static HINSTANCE Instance();
    // The class table; null outside Attach..Detach.
    static ClassTableEntry* Classes();

    // One count more; the new count.
    static LONG Lock();
    // One count less unless it is 0; the new count.
    static LONG Unlock();
    static LONG LockCount();

    // DllGetClassObject: E_POINTER for a null `ppv`; otherwise *ppv is null unless S_OK.
    // CLASS_E_CLASSNOTAVAILABLE for a class not in the table (and outside Attach..Detach).
    // The first successful request makes the class object under the critical section and
    // caches it; a failed one (E_NOINTERFACE for an interface the class object lacks, or
    // E_OUTOFMEMORY) caches nothing. Every success hands out the cached object with the
    // caller's own reference.
    static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv);

    // DllCanUnloadNow: S_OK when the class library's own test answers S_OK and the lock
    // count is 0; S_FALSE otherwise.
    static HRESULT CanUnloadNow();
};
