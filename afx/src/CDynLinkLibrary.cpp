#include "afx/CDynLinkLibrary.h"

#include "afx/CWinThread.h"

IMPLEMENT_DYNAMIC(CDynLinkLibrary, CObject)

namespace {

// The critical section that guards the chain. Made while Afx.dll initialises, before any
// extension library that imports it can run its entry point, and deleted after the last of
// them has detached.
class ChainLock {
public:
    ChainLock() { InitializeCriticalSection(&m_section); }
    ~ChainLock() { DeleteCriticalSection(&m_section); }
    ChainLock(const ChainLock&) = delete;
    ChainLock& operator=(const ChainLock&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

ChainLock s_chainLock;

class ChainGuard {
public:
    ChainGuard() { s_chainLock.Enter(); }
    ~ChainGuard() { s_chainLock.Leave(); }
    ChainGuard(const ChainGuard&) = delete;
    ChainGuard& operator=(const ChainGuard&) = delete;
};

CDynLinkLibrary* s_chainHead = nullptr;  // guarded by s_chainLock

}  // namespace

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module) {
    if (!module) return FALSE;
    if (state.bInitialized) return TRUE;
    state.hModule = module;
    state.hResource = module;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all) {
    CDynLinkLibrary::DeleteLinked(state.hModule, all);
    state.bInitialized = FALSE;
}

void CDynLinkLibrary::DeleteLinked(HMODULE module, BOOL all) {
    // Unlinked under the lock, destroyed outside it: a destructor is the library's code and
    // should not run while every other library's start and end waits.
    CDynLinkLibrary* doomed = nullptr;
    {
        ChainGuard guard;
        CDynLinkLibrary** link = &s_chainHead;
        while (*link) {
            CDynLinkLibrary* library = *link;
            if (all || library->m_hModule == module) {
                *link = library->m_pNextDLL;
                library->m_pNextDLL = doomed;
                doomed = library;
            } else {
                link = &library->m_pNextDLL;
            }
        }
    }
    while (doomed) {
        CDynLinkLibrary* next = doomed->m_pNextDLL;
        delete doomed;
        doomed = next;
    }
}

HRESULT AfxDllCanUnloadNow() {
    return CWinThread::GetRunningRoutineCount() == 0 ? S_OK : S_FALSE;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system)
    : m_hModule(state.hModule),
      m_hResource(state.hResource),
      m_bSystem(system),
      m_pNextDLL(nullptr) {
    ChainGuard guard;
    m_pNextDLL = s_chainHead;
    s_chainHead = this;
}

// Also runs for an object that AfxTermExtensionModule has already taken out of the chain; the
// search then finds nothing.
CDynLinkLibrary::~CDynLinkLibrary() {
    ChainGuard guard;
    for (CDynLinkLibrary** link = &s_chainHead; *link; link = &(*link)->m_pNextDLL) {
        if (*link == this) {
            *link = m_pNextDLL;
            break;
        }
    }
}

int CDynLinkLibrary::GetLinkedCount(HMODULE module) {
    ChainGuard guard;
    int count = 0;
    for (CDynLinkLibrary* library = s_chainHead; library; library = library->m_pNextDLL) {
        if (library->m_hModule == module) ++count;
    }
    return count;
}
