// Reference counts, interface lookup and the module lock count of Tempora's COM objects, on the
// objects linked into the test (the module state attached to the test program).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>

#include "ComObjectRoot.h"
#include "Executive.h"
#include "Scheduler_COMObject.h"
#include "HandOverRecorder.h"
#include "LockProbes.h"
#include "SchedulerKeys.h"
#include "TemporaGuids.h"
#include "afx/CSemaphore.h"
#include "afx/CSingleLock.h"
#include "afx/CTime.h"
#include "comserver/ComModule.h"
#include "comserver/RegistrationTable.h"
#include "mendwell/UniqueHandle.h"

namespace {

// Two interfaces at different places in one object, to see that the lookup hands out the
// interface at the table's offset and counts through it.
struct IFirst : IUnknown {};
struct ISecond : IUnknown {};
const IID IID_IFirst = {0x1d2a7d5e, 0x0001, 0x4a4b, {0x9f, 0x11, 0x3b, 0x5e, 0x01, 0x02, 0x03, 0x04}};
const IID IID_ISecond = {0x1d2a7d5e, 0x0002, 0x4a4b, {0x9f, 0x11, 0x3b, 0x5e, 0x01, 0x02, 0x03, 0x04}};
// Differs from IID_ISecond in its last byte only: the lookup compares all 16 bytes.
const IID IID_NearlySecond = {0x1d2a7d5e, 0x0002, 0x4a4b, {0x9f, 0x11, 0x3b, 0x5e, 0x01, 0x02, 0x03, 0x05}};

class TwoFaced : public IFirst, public ISecond, public ComObjectRoot {
public:
    static const ComInterfaceEntry* Entries() {
        static const ComInterfaceEntry entries[] = {
            {&IID_IFirst, OffsetOf<IFirst>()},
            {&IID_ISecond, OffsetOf<ISecond>()},
            {nullptr, 0},
        };
        return entries;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        return ComObjectRoot::InternalQueryInterface(this, Entries(), iid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override {
        bool reachedZero = false;
        const ULONG count = InternalRelease(&reachedZero);
        if (reachedZero) ++zeroes;
        return count;
    }
    ULONG Count() const { return InternalCount(); }

    int zeroes = 0;  // how often a Release took the count to 0

private:
    template <typename Interface>
    static DWORD_PTR OffsetOf() {
        TwoFaced* at = reinterpret_cast<TwoFaced*>(0x1000);
        return reinterpret_cast<DWORD_PTR>(static_cast<Interface*>(at)) - 0x1000;
    }
};

TEST(ComObjectTest, LookupHandsOutTheTablesInterfaceAndCountsIt) {
    TwoFaced object;
    ASSERT_NE(static_cast<void*>(static_cast<ISecond*>(&object)),
              static_cast<void*>(static_cast<IFirst*>(&object)))
        << "the fixture needs two distinct interface pointers";

    struct Row {
        const char* name;
        const IID* iid;
        HRESULT result;
        void* expected;
    };
    const Row rows[] = {
        {"IUnknown answers with the first pair", &IID_IUnknown, S_OK, static_cast<IFirst*>(&object)},
        {"first interface", &IID_IFirst, S_OK, static_cast<IFirst*>(&object)},
        {"second interface at its offset", &IID_ISecond, S_OK, static_cast<ISecond*>(&object)},
        {"identifier differing in its last byte", &IID_NearlySecond, E_NOINTERFACE, nullptr},
        {"class factory", &IID_IClassFactory, E_NOINTERFACE, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ULONG before = object.Count();
        void* out = &object;  // not null: the lookup must clear it
        EXPECT_EQ(row.result, object.QueryInterface(*row.iid, &out));
        EXPECT_EQ(row.expected, out);
        EXPECT_EQ(before + (row.result == S_OK ? 1 : 0), object.Count());
    }
    EXPECT_EQ(E_POINTER, object.QueryInterface(IID_IFirst, nullptr));
}

TEST(ComObjectTest, ReleaseNeverTakesACountBelowZero) {
    TwoFaced object;
    EXPECT_EQ(0u, object.Release()) << "a release on a count of 0 does nothing";
    EXPECT_EQ(0u, object.Count());
    EXPECT_EQ(0, object.zeroes);

    EXPECT_EQ(1u, object.AddRef());
    EXPECT_EQ(2u, object.AddRef());
    EXPECT_EQ(1u, object.Release());
    EXPECT_EQ(0, object.zeroes);
    EXPECT_EQ(0u, object.Release());
    EXPECT_EQ(1, object.zeroes) << "exactly the release that reached 0 reports it";
    EXPECT_EQ(0u, object.Release());
    EXPECT_EQ(1, object.zeroes);
}

struct RaceContext {
    TwoFaced* object;
    HANDLE go;
};

DWORD WINAPI ReleaseTwice(LPVOID parameter) {
    RaceContext* context = static_cast<RaceContext*>(parameter);
    WaitForSingleObject(context->go, INFINITE);
    context->object->Release();
    context->object->Release();  // one too many per thread: must do nothing
    return 0;
}

TEST(ComObjectTest, ReleasesRacingForTheLastReferenceReportZeroOnce) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        TwoFaced object;
        const int kThreads = 8;
        for (int i = 0; i < kThreads; ++i) object.AddRef();
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        RaceContext context{&object, go};
        HANDLE threads[kThreads];
        for (HANDLE& thread : threads) {
            thread = CreateThread(nullptr, 0, &ReleaseTwice, &context, 0, nullptr);
            ASSERT_NE(nullptr, thread);
        }
        SetEvent(go);
        WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
        for (HANDLE thread : threads) CloseHandle(thread);
        CloseHandle(go);
        EXPECT_EQ(0u, object.Count());
        EXPECT_EQ(1, object.zeroes);
    }
}

// The module state of the objects linked into this program, set up as the entry point does.
class ModuleCountTest : public ::testing::Test {
protected:
    void SetUp() override { ComModule::Attach(GetModuleHandleA(nullptr), TemporaClassTable()); }
    void TearDown() override { ComModule::Detach(); }
};

TEST_F(ModuleCountTest, CountsClassObjectsInstancesAndServerLocks) {
    EXPECT_EQ(S_OK, ComModule::CanUnloadNow());

    IUnknown* notCreated = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_NOINTERFACE, ComModule::GetClassObject(CLSID_Scheduler_COMObject, IID_IDispatch,
                                                       reinterpret_cast<void**>(&notCreated)));
    EXPECT_EQ(nullptr, notCreated);
    EXPECT_EQ(0, ComModule::LockCount()) << "a failed first request leaves nothing behind";

    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, ComModule::GetClassObject(CLSID_Scheduler_COMObject, IID_IClassFactory,
                                              reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(1, ComModule::LockCount()) << "the cached class object";

    IExecutive* plain = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_Executive, reinterpret_cast<void**>(&plain)));
    EXPECT_EQ(2, ComModule::LockCount());

    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(2, ComModule::LockCount()) << "the refused instance was destroyed at once";

    // An aggregate for a controlling object that the test stands in for with a plain instance
    // (only its pointer is stored; nothing is forwarded in this test).
    IUnknown* aggregate = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(plain, IID_IUnknown, reinterpret_cast<void**>(&aggregate)));
    EXPECT_EQ(3, ComModule::LockCount());

    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(4, ComModule::LockCount());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(3, ComModule::LockCount());

    EXPECT_EQ(0u, aggregate->Release());
    EXPECT_EQ(2, ComModule::LockCount());
    EXPECT_EQ(0u, plain->Release());
    EXPECT_EQ(1, ComModule::LockCount());
    EXPECT_EQ(1u, factory->Release()) << "the module keeps its own reference";
    EXPECT_EQ(1, ComModule::LockCount());
    EXPECT_EQ(S_FALSE, ComModule::CanUnloadNow()) << "the cached class object lives on";

    // The count stops at 0, however many unlocks a client makes.
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(0, ComModule::LockCount());
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(1, ComModule::LockCount());
    ComModule::Detach();
    EXPECT_EQ(0, ComModule::LockCount());
}

TEST_F(ModuleCountTest, DetachFreesTheCachedClassObject) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, ComModule::GetClassObject(CLSID_Scheduler_COMObject, IID_IUnknown,
                                              reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(1u, unknown->Release());
    EXPECT_EQ(1, ComModule::LockCount());
    ComModule::Detach();
    EXPECT_EQ(0, ComModule::LockCount()) << "the class object is gone with its module count";
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              ComModule::GetClassObject(CLSID_Scheduler_COMObject, IID_IUnknown,
                                        reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(nullptr, unknown);
}

// A controlling object that only counts its references (nothing is asked of it but AddRef and
// Release, which the embedded executive forwards).
class CountingOuter : public IUnknown {
public:
    std::atomic<LONG> refs{0};
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
};

// A host that drops its last reference from inside a hand-over, on the worker thread, while
// the scheduler holds an event that falls due every second: the engine must still be asked to
// stop, end after that hand-over, give the host's unit back, and the object go with the work.
TEST_F(ModuleCountTest, LastReleaseInsideAHandOverEndsTheEngineAndTheObject) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, ComModule::GetClassObject(CLSID_Scheduler_COMObject, IID_IClassFactory,
                                              reinterpret_cast<void**>(&factory)));
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        const std::uint32_t now = static_cast<std::uint32_t>(CTime::GetCurrentTime().GetTime());
        schedtest::WriteStoredEvent("1", {"every second", now - 60, now - 120, "Disk is full", 1, 0});
        CSemaphore semaphore(1, 1);
        CSingleLock lock(&semaphore);

        CountingOuter outer;
        IUnknown* inner = nullptr;  // the aggregate's own IUnknown
        IExecutive* executive = nullptr;
        if (aggregated) {
            ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
            ASSERT_EQ(S_OK, inner->QueryInterface(IID_Executive, reinterpret_cast<void**>(&executive)));
        } else {
            ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_Executive, reinterpret_cast<void**>(&executive)));
        }
        ASSERT_EQ(2, ComModule::LockCount()) << "the class object and the instance";

        HandOverRecorder recorder;
        mendwell::UniqueHandle worker;
        std::atomic<bool> firstHandOverSeen{false};
        std::atomic<int> releasesInside{0};
        recorder.onHandOver = [&](const HandOverRecorder::HandOver&) {
            if (firstHandOverSeen.exchange(true)) return;
            const HANDLE process = GetCurrentProcess();
            DuplicateHandle(process, GetCurrentThread(), process, worker.put(), SYNCHRONIZE, FALSE, 0);
            // Every reference the host holds, the last one here, on the worker.
            executive->Release();
            if (inner) inner->Release();
            // Only now: the test's thread reads `worker` once it sees this.
            releasesInside = 1;
        };
        ASSERT_EQ(1, executive->Start(&lock));
        ASSERT_TRUE(lockprobes::Eventually([&] { return releasesInside > 0; }, 10000));

        ASSERT_TRUE(worker);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.get(), 10000))
            << "the engine went on: nobody asked it to stop";
        EXPECT_EQ(1u, recorder.Count()) << "nothing was handed over after the last release";
        EXPECT_EQ(1, lockprobes::Available(semaphore)) << "the host's unit came back";
        EXPECT_EQ(1, ComModule::LockCount()) << "the object went with the work";
        EXPECT_EQ(0, outer.refs.load());
    }
    factory->Release();
}

// The scheduler executive with its COM part stubbed out, so that its work routine can be run
// on the test's thread.
class DirectScheduler : public Scheduler_COMObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        return _InternalQueryInterface(iid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    Scheduler& engine() { return scheduler; }
};

TEST(SchedulerObjectTest, DoWorkReturnsZeroWhateverTheEngineReports) {
    // "Setting" missing: the engine ends from its idle phase and reports 0.
    DirectScheduler ended;
    EXPECT_EQ(0, DirectScheduler().engine().InitScheduler());
    EXPECT_EQ(0u, ended.DoWork());

    // Stopped before the start: the engine reports its first build, 1.
    DirectScheduler stopped;
    stopped.engine().StopScheduler();
    DirectScheduler probe;
    probe.engine().StopScheduler();
    EXPECT_EQ(1, probe.engine().InitScheduler());
    EXPECT_EQ(0u, stopped.DoWork());
    EXPECT_EQ(EXECUTIVETYPE_SCHEDULER, stopped.ExecutiveType());

    void* executive = nullptr;
    EXPECT_EQ(S_OK, stopped.QueryInterface(IID_Executive, &executive));
    EXPECT_EQ(static_cast<void*>(static_cast<IExecutive*>(&stopped)), executive)
        << "the Executive interface is at the start of the object";
}

}  // namespace
