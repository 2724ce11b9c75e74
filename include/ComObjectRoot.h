#pragma once

#include <windows.h>
#include <unknwn.h>

#include "TemporaDefs.h"

// One pair of a component-object class's interface table: an interface identifier and where
// that interface's pointer lies in the object. A pair with a null identifier ends the table.
struct ComInterfaceEntry {
    const IID* iid;
    DWORD_PTR offset;  // bytes from the start of the object
};

// The reference-counting part of Tempora's component objects: one 32-bit count, and nothing
// else, so that Scheduler_COMObject has the layout hosts were built against (its Executive
// part, this count, its engine). An object embedded in an aggregate does not count (its count
// stays 0); its class holds the controlling object's IUnknown and forwards to it.
//
// Counts change only through interlocked operations, so any thread may AddRef and Release. A
// count never goes below zero: a release on a count of 0 does nothing.
class TEMPORA_API ComObjectRoot {
public:
    // The lookup behind every QueryInterface of Tempora's objects: a null `ppv` gives
    // E_POINTER; otherwise *ppv is set to null first. IID_IUnknown answers with the first
    // pair's interface without comparing; any other identifier is compared with each pair's,
    // all 16 bytes. A match is handed out after an AddRef through the interface found, and
    // gives S_OK; no match gives E_NOINTERFACE. `object` is the start of the object the table
    // describes.
    static HRESULT InternalQueryInterface(void* object, const ComInterfaceEntry* entries,
                                          REFIID iid, void** ppv);

protected:
    // A stand-alone count of 0.
    ComObjectRoot();
    // A count of 0: references are never copied.
    ComObjectRoot(const ComObjectRoot& source);
    // Changes nothing: each object keeps its own references.
    ComObjectRoot& operator=(const ComObjectRoot& source);
    // Not virtual: the part is never deleted on its own, only as part of its object.
    ~ComObjectRoot();

    // Stand-alone count: one more reference; the new count.
    ULONG InternalAddRef();
    // Stand-alone count: one reference less, unless the count is 0 already (then nothing
    // changes). The new count; `reachedZero` says whether this call took it to 0, which is the
    // caller's cue to destroy the object.
    ULONG InternalRelease(bool* reachedZero);
    // The current stand-alone count (for tests and diagnostics; it may change at once).
    ULONG InternalCount() const;

private:
    volatile LONG m_refCount;
};
