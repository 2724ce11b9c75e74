#include "Executive.h"

#include "EndExecutiveException.h"
#include "afx/CSingleLock.h"
#include "afx/CWinThread.h"
#include "executive/ExecutiveState.h"
#include "executive/WorkerThreadStarter.h"
#include "mendwell/Boundary.h"
#include "mendwell/LockGuards.h"
#include "mendwell/UniqueHandle.h"

namespace {

const DWORD kLockWaitMs = 250;
const DWORD kStopWaitMs = 5000;

const int kWorkRunning = ExecutiveState::kWorkRunning;
const int kWorkEnded = ExecutiveState::kWorkEnded;
const int kRetired = ExecutiveState::kRetired;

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

ObjectStateTable<Executive, ExecutiveState>& ExecutiveStates() {
    static auto* const table = new ObjectStateTable<Executive, ExecutiveState>;
    return *table;
}

void Executive::WorkerThreadDeleter::operator()(CWinThread* thread) const noexcept {
    delete thread;  // started with m_bAutoDelete FALSE: the handle is closed here, once
}

Executive::Executive() : stopRequested(0), workerThread(), lock(nullptr) {
    ExecutiveStates().Add(this);
}

Executive::Executive(const Executive&) : Executive() {}

Executive& Executive::operator=(const Executive&) { return *this; }

Executive::~Executive() {
    StopBeforeDestruction();
    lock = nullptr;
    ExecutiveStates().Remove(this);
}

ExecutiveState& Executive::State() const { return ExecutiveStates().Of(this); }

int STDMETHODCALLTYPE Executive::Start(CSingleLock* hostLock) {
    return mendwell::GuardFlag([&] {
        ExecutiveState& state = State();
        mendwell::ExclusiveSrwGuard guard(&state.startStop);
        if (hostLock) lock = hostLock;
        if (workerThread) return 1;

        // No worker is recorded, so none runs, and no other Start or Stop runs meanwhile: the
        // stop signal and the hand-over state may be re-armed for the new one without a race.
        if (state.stopSignal.rearm) state.stopSignal.rearm(state.stopSignal.context);
        state.retireState.store(kWorkRunning);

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
        state.unitLock = taken;
        if (thread->ResumeThread() == static_cast<DWORD>(-1)) {
            // The worker can never run. Ending a thread from outside is not safe, even one
            // that never ran, so it stays suspended: its handle is closed and the start undone.
            // The class library then keeps counting it as running, so the library is never
            // unloaded under it.
            workerThread.reset();
            state.unitLock = nullptr;
            if (taken) taken->Unlock(1, nullptr);
            return 0;
        }
        return 1;
    });
}

int STDMETHODCALLTYPE Executive::Stop() {
    return mendwell::GuardFlag([&] {
        if (t_workerOf == this) return 0;

        ExecutiveState& state = State();
        mendwell::UniqueHandle waitFor;  // the worker's thread, valid for this call's wait
        {
            mendwell::ExclusiveSrwGuard guard(&state.startStop);
            if (!workerThread) return 1;
            RequestStop(state);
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
        mendwell::ExclusiveSrwGuard guard(&state.startStop);
        if (!workerThread) return 1;
        if (WaitForSingleObject(workerThread->m_hThread, 0) == WAIT_TIMEOUT) return 0;
        workerThread.reset();
        return 1;
    });
}

unsigned int Executive::StartWork() {
    UnitReturn unitReturn(State().unitLock);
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

void Executive::SignalOnStop(const StopSignal& signal) { State().stopSignal = signal; }

void Executive::RequestStop(ExecutiveState& state) {
    stopRequested.store(1, std::memory_order_release);
    if (state.stopSignal.request) state.stopSignal.request(state.stopSignal.context);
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
    ExecutiveState& state = State();
    if (t_workerOf == this) {
        // The last reference went inside the work, on the worker (a host that releases the
        // object from a hand-over). Stop would refuse here, and nobody is left to call it: ask
        // for the stop now, without waiting, so that the work ends; the worker destroys the
        // object as its last act, after its lock unit has gone back.
        RequestStop(state);
        state.destroy = destroy;
        state.owner = owner;
        state.retireState.exchange(kRetired, std::memory_order_acq_rel);  // the work still runs
        return;
    }
    if (!workerThread || Stop() == 1) {
        destroy(owner);
        return;
    }
    // A worker still runs (Stop timed out): the last of the two to get here destroys the owner.
    state.destroy = destroy;
    state.owner = owner;
    if (state.retireState.exchange(kRetired, std::memory_order_acq_rel) == kWorkRunning) return;

    // The work ended after Stop gave up waiting: the worker no longer touches this object,
    // and its thread is about to end.
    WaitForSingleObject(workerThread->m_hThread, INFINITE);
    workerThread.reset();
    destroy(owner);
}

void Executive::WorkerEnded() {
    ExecutiveState& state = State();
    if (state.retireState.exchange(kWorkEnded, std::memory_order_acq_rel) != kRetired) return;
    // Retired while the work ran: nobody else refers to this object now. The thread object
    // is left to the class library, which frees it when this routine has returned. The state
    // goes with the object: what the call needs is taken from it first.
    CWinThread* thread = workerThread.release();
    thread->m_bAutoDelete = TRUE;
    void (*const destroy)(void*) = state.destroy;
    void* const owner = state.owner;
    destroy(owner);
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
