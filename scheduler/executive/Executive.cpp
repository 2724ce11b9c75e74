#include "Executive.h"

#include <cstdint>

#include "EndExecutiveException.h"
#include "afx/CSingleLock.h"
#include "afx/CWinThread.h"
#include "executive/WorkerThreadStarter.h"
#include "mendwell/Boundary.h"
#include "mendwell/LockGuards.h"
#include "mendwell/UniqueHandle.h"

namespace {

const DWORD kLockWaitMs = 250;
const DWORD kStopWaitMs = 5000;

// m_retireState: the worker's run and a Retire meet here; whichever comes second destroys.
const int kWorkRunning = 0;
const int kWorkEnded = 1;
const int kRetired = 2;

// The locks that make Start and Stop safe from several host threads at once: one SRW lock per
// executive, found by the object's address in a fixed table instead of being held in the
// object, so that the layout of the exported class stays the one hosts were built with. Two
// executives may share a lock; it is only ever held briefly (at most Start's 250 ms wait for
// a unit) and never while waiting for a worker, so sharing costs nothing but that. Never held
// by a worker while it waits for anything, and never taken twice by one thread.
const size_t kStartStopLocks = 64;
SRWLOCK g_startStopLocks[kStartStopLocks] = {};  // all zero: SRWLOCK_INIT

SRWLOCK* StartStopLock(const Executive* executive) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(executive);
    return &g_startStopLocks[(address ^ (address >> 7) ^ (address >> 13)) % kStartStopLocks];
}

// The executive whose worker the calling thread is (null on every other thread). Set by the
// worker itself, so "am I the worker?" needs no look at the worker's thread object, which host
// threads change.
thread_local const Executive* t_workerOf = nullptr;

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
    return mendwell::GuardFlag([&] {
        mendwell::ExclusiveSrwGuard guard(StartStopLock(this));
        if (hostLock) lock = hostLock;
        if (workerThread) return 1;

        // No worker is recorded, so none runs, and no other Start or Stop runs meanwhile: the
        // stop signal and the hand-over state may be re-armed for the new one without a race.
        if (m_stopSignal.rearm) m_stopSignal.rearm(m_stopSignal.context);
        m_retireState.store(kWorkRunning);

        CSingleLock* taken = nullptr;
        if (lock && lock->Lock(kLockWaitMs)) taken = lock;

        // Started suspended, so that the thread object and its handle are ours (not freed when
        // the routine returns) before the worker can end, and stay valid until Stop has seen
        // the thread end.
        CWinThread* thread = mendwell::GuardResult<CWinThread*>(
            [&] {
                return CurrentWorkerThreadStarter()(&Executive::ThreadEntry, this,
                                                    THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED,
                                                    nullptr);
            },
            nullptr);
        if (!thread) {
            if (taken) taken->Unlock(1, nullptr);
            return 0;
        }
        thread->m_bAutoDelete = FALSE;
        // Recorded before it runs: the worker may look at its own record at once.
        workerThread.reset(thread);
        m_unitLock = taken;
        if (thread->ResumeThread() == static_cast<DWORD>(-1)) {
            // The worker can never run. Ending a thread from outside is not safe, even one
            // that never ran, so it stays suspended: its handle is closed and the start undone.
            // The class library then keeps counting it as running, so the library is never
            // unloaded under it.
            workerThread.reset();
            m_unitLock = nullptr;
            if (taken) taken->Unlock(1, nullptr);
            return 0;
        }
        return 1;
    });
}

int STDMETHODCALLTYPE Executive::Stop() {
    return mendwell::GuardFlag([&] {
        if (t_workerOf == this) return 0;

        mendwell::UniqueHandle waitFor;  // the worker's thread, valid for this call's wait
        {
            mendwell::ExclusiveSrwGuard guard(StartStopLock(this));
            if (!workerThread) return 1;
            RequestStop();
            const HANDLE process = GetCurrentProcess();
            if (!DuplicateHandle(process, workerThread->m_hThread, process, waitFor.put(),
                                 SYNCHRONIZE, FALSE, 0)) {
                // No handle of our own to wait on outside the lock: wait under it instead.
                // Other host threads' Start and Stop then wait with this one.
                if (WaitForSingleObject(workerThread->m_hThread, kStopWaitMs) == WAIT_TIMEOUT) {
                    return 0;
                }
                workerThread.reset();
                return 1;
            }
        }
        if (WaitForSingleObject(waitFor.get(), kStopWaitMs) == WAIT_TIMEOUT) return 0;

        // Another host thread may have cleared the worker meanwhile, and even started a new
        // one; only a worker that has ended is cleared here.
        mendwell::ExclusiveSrwGuard guard(StartStopLock(this));
        if (!workerThread) return 1;
        if (WaitForSingleObject(workerThread->m_hThread, 0) == WAIT_TIMEOUT) return 0;
        workerThread.reset();
        return 1;
    });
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

void Executive::RequestStop() {
    stopRequested.store(1, std::memory_order_release);
    if (m_stopSignal.request) m_stopSignal.request(m_stopSignal.context);
}

void Executive::StopBeforeDestruction() {
    if (!workerThread || Stop() == 1) return;
    if (t_workerOf == this) {
        // Misuse (the object destroyed from inside its own work): the thread cannot wait for
        // itself. Leave the thread object to free itself when the routine returns.
        workerThread->m_bAutoDelete = TRUE;
        (void)workerThread.release();
        return;
    }
    WaitForSingleObject(workerThread->m_hThread, INFINITE);
    workerThread.reset();
}

void Executive::Retire(void (*destroy)(void*), void* owner) {
    if (t_workerOf == this) {
        // The last reference went inside the work, on the worker (a host that releases the
        // object from a hand-over). Stop would refuse here, and nobody is left to call it: ask
        // for the stop now, without waiting, so that the work ends; the worker destroys the
        // object as its last act, after its lock unit has gone back.
        RequestStop();
        m_destroy = destroy;
        m_owner = owner;
        m_retireState.exchange(kRetired, std::memory_order_acq_rel);  // the work still runs
        return;
    }
    if (!workerThread || Stop() == 1) {
        destroy(owner);
        return;
    }
    // A worker still runs (Stop timed out): the last of the two to get here destroys the owner.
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
    t_workerOf = self;
    const UINT exitCode = mendwell::GuardResult<UINT>([self] { return self->StartWork(); },
                                                      kEscapedExceptionExitCode);
    self->WorkerEnded();
    t_workerOf = nullptr;
    return exitCode;
}
