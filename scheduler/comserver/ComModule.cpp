/*
 * Keeps one module-wide state from which a host gets class objects and learns whether the library
 * may unload. Attach fills it before other calls can find a class. GetClassObject searches the
 * table and caches the class object in the matching entry, and Detach walks the same table to
 * release what was cached.
 */
#include "comserver/ComModule.h"

#include <optional>

#include "afx/CDynLinkLibrary.h"
#include "comserver/RegistrationTable.h"
#include "mendwell/LockGuards.h"

namespace {

struct ModuleState {
    HINSTANCE instance = nullptr;
    ClassTableEntry* classes = nullptr;
    volatile LONG lockCount = 0;
    // Empty until Attach; GetClassObject takes an empty one to mean that no class is available.
    std::optional<mendwell::CriticalSection> section;
};

ModuleState g_module;

}  // namespace

void ComModule::Attach(HINSTANCE instance, ClassTableEntry* classes) {
    g_module.section.emplace();
    g_module.lockCount = 0;
    g_module.instance = instance;
    g_module.classes = classes;
    for (ClassTableEntry* entry = classes; entry && entry->clsid; ++entry) {
        entry->classObject = nullptr;
    }
}

void ComModule::Detach() {
    for (ClassTableEntry* entry = g_module.classes; entry && entry->clsid; ++entry) {
        IUnknown* cached = entry->classObject;
        // Cleared before the Release, so the table does not point at an object that may be going
        // away.
        entry->classObject = nullptr;
        if (cached) cached->Release();
    }
    g_module.classes = nullptr;
    g_module.instance = nullptr;
    g_module.section.reset();
}

HINSTANCE ComModule::Instance() { return g_module.instance; }

ClassTableEntry* ComModule::Classes() { return g_module.classes; }

LONG ComModule::Lock() { return InterlockedIncrement(&g_module.lockCount); }

LONG ComModule::Unlock() {
    for (;;) {
        const LONG seen = g_module.lockCount;
        if (seen <= 0) return 0;
        // Stores only if the count is still `seen`: if 2 was read but another thread has made it
        // 3, nothing is written and the loop reads again.
        if (InterlockedCompareExchange(&g_module.lockCount, seen - 1, seen) == seen) {
            return seen - 1;
        }
    }
}

// Exchanging 0 for 0 changes nothing and serves as an atomic read.
LONG ComModule::LockCount() { return InterlockedCompareExchange(&g_module.lockCount, 0, 0); }

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;

    ClassTableEntry* found = nullptr;
    for (ClassTableEntry* entry = g_module.classes; entry && entry->clsid; ++entry) {
        if (IsEqualCLSID(clsid, *entry->clsid)) {
            found = entry;
            break;
        }
    }
    if (!found || !g_module.section) return CLASS_E_CLASSNOTAVAILABLE;

    IUnknown* classObject = nullptr;
    {
        // Two first requests that race make one class object.
        mendwell::CriticalSectionGuard guard(*g_module.section);
        if (!found->classObject) {
            void* created = nullptr;
            const HRESULT hr = found->createClassObject(nullptr, iid, &created);
            if (FAILED(hr)) return hr;
            found->classObject = static_cast<IUnknown*>(created);
        }
        classObject = found->classObject;
    }
    // Gives the caller a separate reference; the table keeps its own until Detach, even if this
    // query fails.
    return classObject->QueryInterface(iid, ppv);
}

HRESULT ComModule::CanUnloadNow() {
    return AfxDllCanUnloadNow() == S_OK && LockCount() == 0 ? S_OK : S_FALSE;
}
