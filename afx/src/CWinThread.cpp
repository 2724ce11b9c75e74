#include "afx/CWinThread.h"

#include "mendwell/UniqueHandle.h"

#include "afx/CException.h"

IMPLEMENT_DYNAMIC(CWinThread, CObject)

namespace {

// Routines started and not yet returned, process-wide; changed only with Interlocked calls.
LONG volatile s_runningRoutines = 0;

}  // namespace

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param)
    : m_hThread(nullptr),
      m_nThreadID(0),
      m_bAutoDelete(TRUE),
      m_pfnThreadProc(proc),
      m_pThreadParams(param),
      m_bCancelled(false) {}

CWinThread::~CWinThread() { mendwell::UniqueHandle closing(m_hThread); }

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize,
                              LPSECURITY_ATTRIBUTES securityAttributes) {
    if (m_hThread || !m_pfnThreadProc) return FALSE;
    // Counted before the thread exists, so that the routine's own end can never be counted
    // first; a failed start takes the count back.
    InterlockedIncrement(&s_runningRoutines);
    DWORD id = 0;
    HANDLE thread = ::CreateThread(securityAttributes, stackSize, &CWinThread::ThreadEntry, this,
                                   flags | CREATE_SUSPENDED, &id);
    if (!thread) {
        InterlockedDecrement(&s_runningRoutines);
        return FALSE;
    }
    m_hThread = thread;
    m_nThreadID = id;
    // From here the thread may delete this object (m_bAutoDelete): touch nothing after it runs.
    if (!(flags & CREATE_SUSPENDED) && ::ResumeThread(thread) == static_cast<DWORD>(-1)) {
        Abandon();
        return FALSE;
    }
    return TRUE;
}

// For a thread that could not be resumed: it stays suspended for good and never touches this
// object. Its handle is closed, the count taken back, and the object keeps no thread.
void CWinThread::Abandon() {
    mendwell::UniqueHandle closing(m_hThread);
    m_hThread = nullptr;
    m_nThreadID = 0;
    InterlockedDecrement(&s_runningRoutines);
}

// For a thread that was made suspended and must not run its routine. Ending it from outside
// (TerminateThread) is not safe even before it has run, since it may already be inside the
// system's thread set-up, and it crashed the process under Wine. So it is let run with
// m_bCancelled set, skips the routine and deletes this object itself.
void CWinThread::Cancel() {
    m_bCancelled = true;  // published to the thread by ResumeThread
    InterlockedDecrement(&s_runningRoutines);
    if (::ResumeThread(m_hThread) == static_cast<DWORD>(-1)) {
        // It never runs: the object is ours to delete, and its handle is closed with it.
        delete this;
    }
}

CWinThread::operator HANDLE() const { return m_hThread; }

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }

BOOL CWinThread::SetThreadPriority(int priority) {
    return ::SetThreadPriority(m_hThread, priority);
}

int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

void CWinThread::Delete() {
    if (m_bAutoDelete) delete this;
}

LONG CWinThread::GetRunningRoutineCount() {
    return InterlockedCompareExchange(&s_runningRoutines, 0, 0);
}

// The edge of the thread: no exception may leave it, so everything the routine lets escape is
// caught here and turned into an exit code. This is the class library's own edge, below the
// project's boundary helpers (mendwell/Boundary.h is built on this library and takes its exit
// codes from it), so it is written out here once.
UINT CWinThread::RunRoutine() {
    try {
        return m_pfnThreadProc(m_pThreadParams);
    } catch (CException* e) {
        e->Delete();
        return AFX_THREAD_EXIT_CEXCEPTION;
    } catch (...) {
        return AFX_THREAD_EXIT_EXCEPTION;
    }
}

DWORD WINAPI CWinThread::ThreadEntry(LPVOID self) {
    CWinThread* thread = static_cast<CWinThread*>(self);
    if (thread->m_bCancelled) {
        delete thread;  // no caller has it; its count was taken back by Cancel
        return ERROR_CANCELLED;
    }
    UINT exitCode = thread->RunRoutine();
    try {
        thread->Delete();  // may free the object: not touched after this
    } catch (...) {
        // A destructor that throws is a fault of its class; the thread still ends in order.
    }
    InterlockedDecrement(&s_runningRoutines);
    return exitCode;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                           DWORD createFlags, LPSECURITY_ATTRIBUTES securityAttributes) {
    return CWinThread::Begin(proc, param, priority, stackSize, createFlags, securityAttributes);
}

CWinThread* CWinThread::Begin(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                              DWORD createFlags, LPSECURITY_ATTRIBUTES securityAttributes) {
    if (!proc) return nullptr;
    CWinThread* thread = nullptr;
    try {
        thread = new CWinThread(proc, param);
    } catch (...) {
        return nullptr;
    }
    if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, securityAttributes)) {
        delete thread;
        return nullptr;
    }
    if (!thread->SetThreadPriority(priority)) {
        thread->Cancel();
        return nullptr;
    }
    if (!(createFlags & CREATE_SUSPENDED) && thread->ResumeThread() == static_cast<DWORD>(-1)) {
        thread->Abandon();
        delete thread;
        return nullptr;
    }
    return thread;
}
