#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <memory>

#include "TemporaDefs.h"
#include "TemporaGuids.h"

class CSingleLock;
class CWinThread;
struct ExecutiveState;

// The kind of executive a host holds, as ExecutiveType reports it. Passed by value, 32 bits.
// Other kinds of executive belong to products outside this system and bring their own values.
enum EXECUTIVETYPE : int {
    EXECUTIVETYPE_SCHEDULER = 2,  // Tempora's Scheduler_COMObject
};

// The component-object interface through which a host drives an executive, identified by
// IID_Executive (TemporaGuids.h): QueryInterface, AddRef, Release, Start, Stop, ExecutiveType,
// in this order, with the standard component-object calling convention. It is all that a host
// needs; the type library "Tempora.tlb" describes the same six slots.
//
// A host creates the object through COM, calls Start with a CSingleLock of its own, may ask
// ExecutiveType, calls Stop, and releases the object. Any of the host's threads may call Start
// and Stop, also several at once; see Executive for their results.
struct IExecutive : public IUnknown {
    virtual int STDMETHODCALLTYPE Start(CSingleLock* lock) = 0;
    virtual int STDMETHODCALLTYPE Stop() = 0;
    virtual EXECUTIVETYPE STDMETHODCALLTYPE ExecutiveType() = 0;
};

// The frame of every executive: it starts the subclass's work routine DoWork on a worker thread
// of its own, takes one unit of the host's lock for the work and gives it back when the work
// ends, lets the routine end early on a stop request (CheckEndThread), and waits for the worker
// in Stop. QueryInterface, AddRef, Release and ExecutiveType come from the subclass and its
// component-object wrapper.
//
// States: idle (no worker recorded), running (the worker runs DoWork), finished (the worker has
// ended but is still recorded, until Stop clears it). In the finished state Start starts
// nothing: a host that wants the work to run again calls Stop first.
//
// Threads: the host's threads call Start, Stop and ExecutiveType, several at once if they like:
// Start and Stop are serialised per object, so that at most one worker is ever recorded and each
// unit taken for a worker goes back exactly once. Stop waits for the worker outside that
// serialisation (unless the system cannot give it a handle of its own to wait on), so a Stop that
// waits delays another thread's Start or Stop no longer than a Start's wait for the lock unit does;
// the worker itself never takes it while it waits. The worker runs StartWork, DoWork and
// CheckEndThread. The stop flag is the only state the two sides share besides the lock.
// Nothing here shows or logs anything, and only the constructors throw (for want of memory).
//
// The host's lock must be a counting lock without thread ownership (a CSingleLock on a
// semaphore): its unit is taken on the host's thread and given back on the worker. The
// executive never creates, frees or copies it; the host keeps it alive while the executive may
// use it.
//
// Layout: the interface's table pointer, then stopRequested, workerThread and lock, as hosts
// built against this class expect. What else the frame needs (the serialisation of Start and
// Stop, the unit the worker holds, the stop signal, a pending Retire) is kept by the library
// outside the object, made by the constructors and freed by the destructor.
class TEMPORA_API Executive : public IExecutive {
public:
    // The exit code of a worker whose work routine let an exception other than
    // EndExecutiveException escape (it is caught at the thread's edge, so the process goes on
    // and the lock unit still goes back). A normal end gives 0.
    static constexpr DWORD kEscapedExceptionExitCode = 0xE0000E01;

    // How a work routine that waits learns of a stop (SignalOnStop): Stop calls
    // request(context) each time it requests a stop (on the host's thread, while the worker
    // runs), and Start calls rearm(context) before it starts a new worker (while none runs), so
    // that a run ended by a stop does not end the next one. Both must be callable from any
    // thread and must not throw; either may be null. The frame's own stop flag is not
    // re-armed: once a stop has been requested, CheckEndThread ends every later run too.
    struct StopSignal {
        void (*request)(void* context);
        void (*rearm)(void* context);
        void* context;
    };

    // Idle: no stop requested, no worker, no lock. Throws std::bad_alloc when no memory is left
    // for what the library keeps beside the object (nothing is then made).
    Executive();
    // A new idle executive: nothing of the source's worker, lock or stop request is taken.
    // Throws as the default constructor.
    Executive(const Executive& source);
    // Changes nothing: a running executive cannot take over another's worker.
    Executive& operator=(const Executive& source);

    // Takes `lock` as the host's lock (a null argument keeps an earlier one) and starts the
    // worker, unless one is recorded already (then it returns 1 at once, taking no unit). Before
    // the start it takes one unit of the lock, waiting at most 250 ms; the work starts whether
    // or not the unit came, and at its end the unit goes back only if it came. Before a new
    // worker starts, the stop signal is re-armed (SignalOnStop).
    // 1 when a worker is recorded after the call (also one that has already ended); 0 when none
    // could be started, and then a unit taken for it has been given back.
    int STDMETHODCALLTYPE Start(CSingleLock* lock) override;

    // Requests the stop (the stop flag, then the stop signal) and waits at most 5000 ms for the
    // worker to end. 1 when no worker remains recorded afterwards: the worker ended and is
    // cleared, or there was none (then nothing at all is changed, and no stop is requested).
    // 0 when the worker did not end in time (it stays recorded, the stop stays requested, and
    // the host may call Stop again), and 0 at once, changing nothing, when called on the
    // worker thread itself. When Starts and Stops of other threads interleave with the wait,
    // 0 also when the worker this call waited for has ended but another thread's Start has
    // recorded a new one meanwhile.
    int STDMETHODCALLTYPE Stop() override;

    // Stops a recorded worker first (Stop). Should the worker not end within Stop's wait, the
    // destructor waits for it without limit: the worker uses this object, so the object must
    // not go while its worker runs. Releases through the component-object wrappers never wait
    // like this (see Retire). Must not run on the worker thread itself.
    virtual ~Executive();

    // The work routine, run once per worker, on the worker thread. Its result is not used.
    // It may end early by calling CheckEndThread; any other exception it lets escape ends the
    // worker (see kEscapedExceptionExitCode) without further handling.
    virtual unsigned int DoWork() = 0;

    // Runs DoWork on the worker thread, ends it in order when it throws EndExecutiveException
    // (which is deleted), and gives back the unit of the lock that Start took for this worker.
    // Always 0.
    unsigned int StartWork();

    // Ends the life of the object that holds this executive, in place of destroying it when its
    // last component-object reference goes: calls destroy(owner) as soon as no worker can touch
    // the object any more. When no worker is recorded, or Stop ends it within its wait, that is
    // before Retire returns, on the calling thread. Otherwise Retire returns without it and the
    // worker calls destroy(owner) as its last act, after its work has ended and its lock unit
    // has gone back; the worker's thread object then frees itself. That happens when Stop timed
    // out, and when Retire runs on the worker thread itself (a host that drops its last
    // reference from inside the work): there Retire requests the stop that Stop may not make
    // on the worker (the stop flag and the stop signal), without waiting, so that a work that
    // waits for a stop ends. `destroy` must not throw. The executive must not be used after
    // the call.
    void Retire(void (*destroy)(void* owner), void* owner);

protected:
    // Ends the work routine when a stop has been requested: throws a new EndExecutiveException
    // (by pointer), which StartWork catches. Returns normally otherwise. Worker thread only.
    void CheckEndThread();

    // Installs the stop signal; none is installed at construction. Call it before the first
    // Start.
    void SignalOnStop(const StopSignal& signal);

    // What the destructors do with a recorded worker: Stop it, and if it does not end in time,
    // wait for it without limit and clear it. Subclasses whose work uses their own fields call
    // it at the top of their destructor, before those fields go.
    void StopBeforeDestruction();

private:
    // Closes the handle of a worker's thread object exactly once, by deleting the object.
    struct WorkerThreadDeleter {
        void operator()(CWinThread* thread) const noexcept;
    };

    static UINT __cdecl ThreadEntry(LPVOID self);
    // This executive's state, kept outside the object (ExecutiveStates).
    ExecutiveState& State() const;
    // Sets the stop flag and calls the stop signal's request. Any thread.
    void RequestStop(ExecutiveState& state);
    // The worker's last act: calls a pending Retire's destroy, or records that the work ended.
    void WorkerEnded();

    std::atomic<int> stopRequested;  // 1 once Stop has requested a stop; never back to 0
    std::unique_ptr<CWinThread, WorkerThreadDeleter> workerThread;  // null when none recorded
    CSingleLock* lock;  // the host's, not owned; null when the host gave none
};
