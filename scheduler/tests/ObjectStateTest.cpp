// What Tempora keeps for its exported objects outside them (the list's key index, the engine's
// clock, stop and watch, the executive frame's state): it comes and goes with its object; a
// constructor that cannot get memory for it fails the way its class reports running out of
// memory, leaving nothing behind; and objects made, used and destroyed on many threads at once
// do not disturb one another's state.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <vector>

#include "Executive.h"
#include "Schedule.h"
#include "Scheduler.h"
#include "Scheduler_COMObject.h"
#include "TemporaGuids.h"
#include "comserver/ComModule.h"
#include "comserver/RegistrationTable.h"
#include "executive/ExecutiveState.h"
#include "schedule/ScheduleKeyIndex.h"
#include "scheduler/SchedulerState.h"
#include "testsupport/CountingAllocator.h"

// This program counts its blocks with the test support's operator new and delete, so that
// Tempora's objects linked into it allocate through them, and refuses one allocation on request,
// as exhausted memory would.
using Allocator = testsupport::CountingAllocator;

namespace {

// How many objects of each class have their state kept by the library.
struct Kept {
    size_t schedules;
    size_t schedulers;
    size_t executives;

    bool operator==(const Kept& other) const {
        return schedules == other.schedules && schedulers == other.schedulers &&
               executives == other.executives;
    }
};

Kept KeptNow() {
    return {ScheduleKeyIndexes().Count(), SchedulerStates().Count(), ExecutiveStates().Count()};
}

std::ostream& operator<<(std::ostream& os, const Kept& kept) {
    return os << kept.schedules << " lists, " << kept.schedulers << " engines, "
              << kept.executives << " executives";
}

// A controlling object for aggregates: only its pointer is stored at construction.
class QuietOuter : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The module state of the objects linked into this program, set up as the entry point does,
// and its class object.
class ObjectState : public ::testing::Test {
protected:
    void SetUp() override {
        ComModule::Attach(GetModuleHandleA(nullptr), TemporaClassTable());
        ASSERT_EQ(S_OK, ComModule::GetClassObject(CLSID_Scheduler_COMObject, IID_IClassFactory,
                                                  reinterpret_cast<void**>(&factory)));
    }
    void TearDown() override {
        if (factory) factory->Release();
        ComModule::Detach();
    }

    IClassFactory* factory = nullptr;
};

// What a making may use besides the allocator: made before the sweep.
struct Givens {
    IClassFactory* factory;
    const Scheduler* source;  // for copies
};

// One way of making an object: true when it was made (and is destroyed again), false when the
// making reported that memory ran out, in the way its class reports it.
struct Making {
    const char* name;
    std::function<bool(const Givens&)> make;
};

bool MadeUnlessBadAlloc(const std::function<void()>& make) {
    try {
        make();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MadeUnlessOutOfMemory(IClassFactory* factory, IUnknown* outer, REFIID iid) {
    IUnknown* made = reinterpret_cast<IUnknown*>(1);  // must be cleared
    const HRESULT hr = factory->CreateInstance(outer, iid, reinterpret_cast<void**>(&made));
    if (hr == E_OUTOFMEMORY) {
        EXPECT_EQ(nullptr, made);
        return false;
    }
    EXPECT_EQ(S_OK, hr);
    if (hr != S_OK) return false;
    EXPECT_NE(nullptr, made);
    made->Release();
    return true;
}

QuietOuter g_outer;

const Making kMakings[] = {
    {"Schedule", [](const Givens&) { return MadeUnlessBadAlloc([] { Schedule list; }); }},
    {"Scheduler", [](const Givens&) { return MadeUnlessBadAlloc([] { Scheduler engine; }); }},
    {"copied Scheduler",
     [](const Givens& givens) {
         return MadeUnlessBadAlloc([&givens] { Scheduler copy(*givens.source); });
     }},
    {"Scheduler_COMObject",
     [](const Givens& givens) {
         return MadeUnlessOutOfMemory(givens.factory, nullptr, IID_Executive);
     }},
    {"aggregated Scheduler_COMObject",
     [](const Givens& givens) {
         return MadeUnlessOutOfMemory(givens.factory, &g_outer, IID_IUnknown);
     }},
};

// Refusing each allocation of a making in turn: whenever one is refused, the making reports it
// (std::bad_alloc from a constructor, E_OUTOFMEMORY with a null pointer from the class object),
// and no state, block or module count is left behind; when none is refused the object is made.
TEST_F(ObjectState, EveryAllocationThatFailsFailsTheMakingAndLeavesNothing) {
    const Scheduler source;
    const Givens givens{factory, &source};
    for (const Making& making : kMakings) {
        SCOPED_TRACE(making.name);
        // A first making sets up what is made once and kept (the tables themselves); the
        // allocations of a second bound the sweep.
        ASSERT_TRUE(making.make(givens));
        const long madeBefore = Allocator::Made();
        ASSERT_TRUE(making.make(givens));
        const long allocations = Allocator::Made() - madeBefore;
        ASSERT_GE(allocations, 2) << "the object's state at least, and its table entry";

        const Kept kept = KeptNow();
        const LONG moduleCount = ComModule::LockCount();
        int refusedCount = 0;
        for (long refuseAt = 1; refuseAt <= allocations + 1; ++refuseAt) {
            SCOPED_TRACE(testing::Message() << "allocation " << refuseAt << " of "
                                            << allocations << " refused");
            const long live = Allocator::Made() - Allocator::Freed();
            Allocator::FailAt(refuseAt);
            const bool made = making.make(givens);
            Allocator::FailAt(0);
            const bool refused = Allocator::Failed();
            EXPECT_EQ(!refused, made);
            if (refused) ++refusedCount;
            EXPECT_EQ(kept, KeptNow()) << "state left behind";
            EXPECT_EQ(moduleCount, ComModule::LockCount());
            EXPECT_EQ(live, Allocator::Made() - Allocator::Freed()) << "blocks left behind";
        }
        EXPECT_EQ(allocations, refusedCount);
        std::printf("%s: %ld allocations, each refused in turn\n", making.name, allocations);
        // After all that, an object is made as ever.
        EXPECT_TRUE(making.make(givens));
    }
}

// An executive that is never started; enough to make, ask and destroy one.
class IdleExecutive : public Scheduler_COMObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    Scheduler& engine() { return scheduler; }
};

struct Churn {
    HANDLE go;
    std::atomic<int> wrong{0};
};

// Makes and destroys lists, engines and executives, and asks each of them, many times over.
DWORD WINAPI MakeAndDestroy(LPVOID parameter) {
    Churn* churn = static_cast<Churn*>(parameter);
    WaitForSingleObject(churn->go, INFINITE);
    for (int i = 0; i < 300; ++i) {
        Schedule list;
        if (list.ClearList() != 1 || list.Holds(nullptr)) ++churn->wrong;
        Scheduler engine;
        if (!engine.StopEvent() || engine.StopRequested() != 0) ++churn->wrong;
        IdleExecutive executive;
        if (executive.Stop() != 1 || executive.engine().StopRequested() != 0) ++churn->wrong;
        if (engine.RequestStop() != 1 || engine.StopRequested() != 1) ++churn->wrong;
    }
    return 0;
}

// Four threads make and destroy objects while this one keeps asking and changing the state of
// an engine that lives throughout: every object sees its own state, the long-lived engine keeps
// its own, and when the threads are done the library keeps exactly what it kept before.
TEST_F(ObjectState, ObjectsMadeAndDestroyedOnManyThreadsKeepTheirOwnState) {
    Scheduler keeper;
    const HANDLE keeperStop = keeper.StopEvent();
    ASSERT_NE(nullptr, keeperStop);
    const Kept kept = KeptNow();

    Churn churn;
    churn.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, churn.go);
    const int kThreads = 4;
    HANDLE threads[kThreads];
    for (HANDLE& thread : threads) {
        thread = CreateThread(nullptr, 0, &MakeAndDestroy, &churn, 0, nullptr);
        ASSERT_NE(nullptr, thread);
    }
    SetEvent(churn.go);
    int keeperWrong = 0;
    while (WaitForMultipleObjects(kThreads, threads, TRUE, 0) == WAIT_TIMEOUT) {
        if (keeper.RequestStop() != 1 || keeper.StopRequested() != 1) ++keeperWrong;
        if (keeper.ResetStop() != 1 || keeper.StopRequested() != 0) ++keeperWrong;
        if (keeper.StopEvent() != keeperStop) ++keeperWrong;
    }
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(churn.go);

    EXPECT_EQ(0, churn.wrong.load());
    EXPECT_EQ(0, keeperWrong);
    EXPECT_EQ(kept, KeptNow());
    EXPECT_EQ(keeperStop, keeper.StopEvent());
}

}  // namespace
