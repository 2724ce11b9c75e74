#include "Executive.h"

#include "EndExecutiveException.h"
#include "afx/CSingleLock.h"
#include "afx/CWinThread.h"
#include "executive/WorkerThreadStarter.h"

namespace {

const DWORD kLockWaitMs = 250;
const DWORD kStopWaitMs = 5000;

// m_retireState: the worker's run and a Retire meet here; whichever comes second destroys.
const int kWorkRunning = 0;
const int kWorkEnded = 1;
const int kRetired = 2;

// Gives back the unit that Start took for a worker when the work routine ends, however it
// ends, so that an escaping exception cannot keep the host's lock taken for good.
class UnitReturn {
public:
    explicit UnitReturn(CSingleLock*& unitLock) : m_unitLock(unitLock) {}
    UnitReturn(const UnitReturn&) = delete;
    UnitReturn& operator=(const UnitReturn&) = delete;
    ~UnitReturn() {
        CSingleLock* held = m_unitLock;
        m_unitLock = nullptr;
        if (held) held->Unlock(1, nullptr);
    }

private:
    CSingleLock*& m_unitLock;
};

}  // namespace

void Executive::WorkerThreadDeleter::operator()(CWinThread* thread) const noexcept {
    delete thread;  // started with m_bAutoDelete FALSE: the handle is closed here, once
}

Executive::Executive()
    : stopRequested(0),
      workerThread(),
      lock(nullptr),
      m_unitLock(nullptr),
      m_stopSignal{nullptr, nullptr, nullptr},
      m_retireState(kWorkRunning),
      m_destroy(nullptr),
      m_owner(nullptr) {}

Executive::Executive(const Executive&) : Executive() {}

Executive& Executive::operator=(const Executive&) { return *this; }

Executive::~Executive() {
    StopBeforeDestruction();
    lock = nullptr;
}

int STDMETHODCALLTYPE Executive::Start(CSingleLock* hostLock) {
    try {
        if (hostLock) lock = hostLock;
        if (workerThread) return 1;

        // No worker is recorded, so none runs: the stop signal and the hand-over state may
        // be re-armed for the new one without a race.
        if (m_stopSignal.rearm) m_stopSignal.rearm(m_stopSignal.context);
        m_retireState.store(kWorkRunning);

        CSingleLock* taken = nullptr;
        if (lock && lock->Lock(kLockWaitMs)) taken = lock;

        // Started suspended, so that the thread object and its handle are ours (not freed when
        // the routine returns) before the worker can end, and stay valid until Stop has seen
        // the thread end.
        CWinThread* thread = nullptr;
        try {
            thread = CurrentWorkerThreadStarter()(&Executive::ThreadEntry, this,
                                                  THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED,
                                                  nullptr);
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
        if (!thread) {
            if (taken) taken->Unlock(1, nullptr);
            return 0;
        }
        thread->m_bAutoDelete = FALSE;
        std::unique_ptr<CWinThread, WorkerThreadDeleter> owned(thread);
        m_unitLock = taken;
        if (thread->ResumeThread() == static_cast<DWORD>(-1)) {
            // The worker can never run. Ending a thread from outside is not safe, even one
            // that never ran, so it stays suspended: its handle is closed and the start undone.
            // The class library then keeps counting it as running, so the library is never
            // unloaded under it.
            m_unitLock = nullptr;
            if (taken) taken->Unlock(1, nullptr);
            return 0;
        }
        workerThread = std::move(owned);
        return 1;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return workerThread ? 1 : 0;
}

int STDMETHODCALLTYPE Executive::Stop() {
    if (!workerThread) return 1;
    if (GetCurrentThreadId() == workerThread->m_nThreadID) return 0;

    stopRequested.store(1, std::memory_order_release);
    if (m_stopSignal.request) m_stopSignal.request(m_stopSignal.context);
    if (WaitForSingleObject(workerThread->m_hThread, kStopWaitMs) == WAIT_TIMEOUT) return 0;
    workerThread.reset();
    return 1;
}

unsigned int Executive::StartWork() {
    UnitReturn unitReturn(m_unitLock);
    try {
        DoWork();
    } catch (EndExecutiveException* e) {
        e->Delete();
    }
    return 0;
}

void Executive::CheckEndThread() {
    if (stopRequested.load(std::memory_order_acquire) == 0) return;
    throw new EndExecutiveException;
}

void Executive::SignalOnStop(const StopSignal& signal) { m_stopSignal = signal; }

void Executive::StopBeforeDestruction() {
    if (!workerThread || Stop() == 1) return;
    if (GetCurrentThreadId() == workerThread->m_nThreadID) {
        // Misuse (the object destroyed from inside its own work): the thread cannot wait for
        // itself. Leave the thread object to free itself when the routine returns.
        workerThread->m_bAutoDelete = TRUE;
        workerThread.release();
        return;
    }
    WaitForSingleObject(workerThread->m_hThread, INFINITE);
    workerThread.reset();
}

void Executive::Retire(void (*destroy)(void*), void* owner) {
    if (!workerThread || Stop() == 1) {
        destroy(owner);
        return;
    }
    // A worker still runs (Stop timed out, or this is the worker itself): the last of the two
    // to get here destroys the owner.
    m_destroy = destroy;
    m_owner = owner;
    if (m_retireState.exchange(kRetired, std::memory_order_acq_rel) == kWorkRunning) return;

    // The work ended after Stop gave up waiting: the worker no longer touches this object,
    // and its thread is about to end.
    WaitForSingleObject(workerThread->m_hThread, INFINITE);
    workerThread.reset();
    destroy(owner);
}

void Executive::WorkerEnded() {
    if (m_retireState.exchange(kWorkEnded, std::memory_order_acq_rel) != kRetired) return;
    // Retired while the work ran: nobody else refers to this object now. The thread object
    // is left to the class library, which frees it when this routine has returned.
    CWinThread* thread = workerThread.release();
    thread->m_bAutoDelete = TRUE;
    m_destroy(m_owner);
}

UINT __cdecl Executive::ThreadEntry(LPVOID parameter) {
    Executive* self = static_cast<Executive*>(parameter);
    UINT exitCode = 0;
    try {
        exitCode = self->StartWork();
    } catch (CException* e) {
        e->Delete();
        exitCode = kEscapedExceptionExitCode;
    } catch (...) {
        exitCode = kEscapedExceptionExitCode;
    }
    self->WorkerEnded();
    return exitCode;
}
