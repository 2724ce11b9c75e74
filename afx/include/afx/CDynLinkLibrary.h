#pragma once

#include "afx/CObject.h"

// The state of one extension library (a DLL built on this library), kept by that DLL in a
// static and filled by AfxInitExtensionModule in its entry point.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
    HMODULE hResource;  // where the module's resources are looked up; the module itself
};

// Records `module` in `state` (module and resource handle) and marks it initialised. FALSE,
// with `state` unchanged, for a null module. A second call for an initialised state is
// harmless: it returns TRUE and keeps the module recorded first. Safe under the loader lock.
AFX_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);

// Deletes the CDynLinkLibrary objects made for `state`'s module (with all TRUE: every one in
// the process) and marks `state` uninitialised. Harmless when there are none. Safe under the
// loader lock: it neither waits nor loads anything.
AFX_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

// S_OK when no routine started through AfxBeginThread (or CWinThread::CreateThread) is still
// to return, anywhere in the process; else S_FALSE. A DLL's DllCanUnloadNow asks this because
// such a routine may be code of that DLL. The answer can be out of date as soon as it is given
// when other threads are starting threads at the same time.
AFX_API HRESULT AfxDllCanUnloadNow();

// An extension library's entry in the process's chain of extension libraries.
//
// A DLL's entry point makes one with `new CDynLinkLibrary(s_module)` on DLL_PROCESS_ATTACH,
// after AfxInitExtensionModule; the object links itself into the chain and stays there until
// it is destroyed, normally by AfxTermExtensionModule on DLL_PROCESS_DETACH. The chain owns
// the objects in it; destroying one unlinks it. The chain is guarded by one critical section,
// so libraries may be loaded and unloaded on any threads.
class AFX_API CDynLinkLibrary : public CObject {
    DECLARE_DYNAMIC(CDynLinkLibrary)
public:
    // `system` marks a library of the platform itself rather than of an application.
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system = FALSE);
    ~CDynLinkLibrary() override;
    CDynLinkLibrary(const CDynLinkLibrary&) = delete;
    CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

    // How many objects for `module` are in the chain now.
    static int GetLinkedCount(HMODULE module);
    // Takes the objects for `module` (with all TRUE: every one) out of the chain and deletes
    // them; what AfxTermExtensionModule does.
    static void DeleteLinked(HMODULE module, BOOL all);

    HMODULE m_hModule;
    HMODULE m_hResource;
    BOOL m_bSystem;

private:
    CDynLinkLibrary* m_pNextDLL;  // the next in the chain; guarded by the chain's lock
};
