/*
 * Supplies the reference count and the table-driven interface lookup on which a COM object can
 * build its IUnknown methods. The count starts at 0, so the creator has to add the first
 * reference. Nothing here deletes the object: InternalRelease only reports the final release
 * through its flag.
 */
#include "ComObjectRoot.h"

ComObjectRoot::ComObjectRoot() : m_refCount(0) {}

// A copy starts at 0, because the references counted in the source are held on the source.
ComObjectRoot::ComObjectRoot(const ComObjectRoot&) : ComObjectRoot() {}

ComObjectRoot& ComObjectRoot::operator=(const ComObjectRoot&) { return *this; }

ComObjectRoot::~ComObjectRoot() = default;

HRESULT ComObjectRoot::InternalQueryInterface(void* object, const ComInterfaceEntry* entries,
                                              REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!object || !entries || !entries[0].iid) return E_NOINTERFACE;

    const ComInterfaceEntry* found = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        // IUnknown is answered from the first entry, so one object gives the same pointer each
        // time, as COM identity requires.
        found = entries;
    } else {
        for (const ComInterfaceEntry* entry = entries; entry->iid; ++entry) {
            if (IsEqualIID(iid, *entry->iid)) {
                found = entry;
                break;
            }
        }
    }
    if (!found) return E_NOINTERFACE;

    IUnknown* pointer = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + found->offset);
    pointer->AddRef();
    *ppv = pointer;
    return S_OK;
}

ULONG ComObjectRoot::InternalAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG ComObjectRoot::InternalRelease(bool* reachedZero) {
    if (reachedZero) *reachedZero = false;
    // A compare-and-exchange loop rather than a test followed by a decrement: two releases of
    // the last reference must not both see 1, and a count of 0 must stay 0.
    for (;;) {
        const LONG seen = m_refCount;
        if (seen <= 0) return 0;
        if (InterlockedCompareExchange(&m_refCount, seen - 1, seen) == seen) {
            // Set only by the release that goes from 1 to 0; a surplus release also returns 0 but
            // leaves the flag false.
            if (seen == 1 && reachedZero) *reachedZero = true;
            return static_cast<ULONG>(seen - 1);
        }
    }
}

ULONG ComObjectRoot::InternalCount() const { return static_cast<ULONG>(m_refCount); }
