#pragma once

#include "afx/CObject.h"

// A thread routine: takes the caller's parameter, and its result becomes the thread's exit code.
typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

// Exit codes of a thread whose routine let an exception escape. The thread ends with one of
// these instead of taking the process down: a CException* (which is then deleted), or any
// other C++ exception.
#define AFX_THREAD_EXIT_CEXCEPTION 0xE0AF0001u
#define AFX_THREAD_EXIT_EXCEPTION 0xE0AF0002u

class CWinThread;

// Starts `proc(param)` on a new thread at `priority` (set before the routine runs) and returns
// its CWinThread, or null when the thread could not be made or given that priority (the
// routine then never runs). With CREATE_SUSPENDED in createFlags the thread waits for
// ResumeThread; otherwise it runs at once, and with m_bAutoDelete TRUE the returned object may
// already be gone when the caller sees it (see CWinThread). No exception leaves the routine's
// thread: see AFX_THREAD_EXIT_CEXCEPTION. Safe under the loader lock: it does not wait.
AFX_API CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param,
                                   int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                                   DWORD createFlags = 0,
                                   LPSECURITY_ATTRIBUTES securityAttributes = nullptr);

// One thread that runs an AFX_THREADPROC routine, and the owner of its handle.
//
// Lifetime: with m_bAutoDelete TRUE (the default) the object deletes itself, closing the
// handle, as soon as the routine has returned; a caller must then not touch the object once
// the thread may be running. A caller that needs the handle after the start (to wait for the
// end, or to read the exit code) starts the thread with CREATE_SUSPENDED, sets m_bAutoDelete
// to FALSE, calls ResumeThread, and deletes the object after the thread has ended; the
// destructor closes the handle exactly once. Deleting the object of a thread that still runs
// its routine is not allowed.
class AFX_API CWinThread : public CObject {
    DECLARE_DYNAMIC(CWinThread)
public:
    // Prepares, does not start: see CreateThread.
    CWinThread(AFX_THREADPROC proc, LPVOID param);
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread. flags as for ::CreateThread (CREATE_SUSPENDED keeps it from running
    // until ResumeThread). FALSE, with nothing changed, when a thread was already started or
    // none could be made. From success until the routine has returned, the thread counts as
    // running for AfxDllCanUnloadNow, also while it is still suspended. Safe under the loader
    // lock: it does not wait for the thread.
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0,
                      LPSECURITY_ATTRIBUTES securityAttributes = nullptr);

    // The thread's handle, or null before CreateThread.
    operator HANDLE() const;

    // As the Windows functions of the same names, on m_hThread.
    DWORD ResumeThread();
    DWORD SuspendThread();
    BOOL SetThreadPriority(int priority);
    int GetThreadPriority();

    // Called on the thread once its routine has returned: deletes the object when
    // m_bAutoDelete is TRUE.
    virtual void Delete();

    // How many routines started through CreateThread (or AfxBeginThread) have not yet
    // returned, in the whole process.
    static LONG GetRunningRoutineCount();

    // What AfxBeginThread does (see there).
    static CWinThread* Begin(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                             DWORD createFlags, LPSECURITY_ATTRIBUTES securityAttributes);

    HANDLE m_hThread;    // owned; closed by the destructor. Read it, do not change it.
    DWORD m_nThreadID;   // 0 before CreateThread
    BOOL m_bAutoDelete;  // TRUE: delete this object when the routine returns

private:
    static DWORD WINAPI ThreadEntry(LPVOID self);
    UINT RunRoutine();
    void Abandon();
    void Cancel();

    AFX_THREADPROC m_pfnThreadProc;
    LPVOID m_pThreadParams;
    bool m_bCancelled;  // set before the first resume: end without running the routine
};
