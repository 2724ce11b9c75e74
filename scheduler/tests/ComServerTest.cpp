// Tempora.dll as a COM server, loaded the way the COM runtime loads it: by file, reached only
// through its four exports. Each test case runs in a process of its own, so "before the first
// request" is a real state of the library here.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Executive.h"
#include "HandOverRecorder.h"
#include "SchedulerKeys.h"
#include "TemporaGuids.h"
#include "afx/CSemaphore.h"
#include "afx/CSingleLock.h"
#include "LockProbes.h"
#include "afx/CTime.h"
#include "mendwell/ScopedPredefinedKeyOverride.h"
#include "registry/RegistryAccess.h"
#include "testsupport/Caller.h"

namespace {

const DWORD kPatienceMs = 10000;

std::string BinDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Tempora.dll from the test's own folder, loaded for the object's lifetime.
class TemporaLibrary {
public:
    using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

    using RegisterServerFunction = HRESULT(STDAPICALLTYPE*)();

    TemporaLibrary() : m_module(LoadLibraryA((BinDir() + "Tempora.dll").c_str())) {
        if (!m_module) return;
        getClassObject = Export<GetClassObjectFunction>(m_module, "DllGetClassObject");
        canUnloadNow = Export<CanUnloadNowFunction>(m_module, "DllCanUnloadNow");
        registerServer = Export<RegisterServerFunction>(m_module, "DllRegisterServer");
    }
    TemporaLibrary(const TemporaLibrary&) = delete;
    TemporaLibrary& operator=(const TemporaLibrary&) = delete;
    ~TemporaLibrary() {
        if (m_module) FreeLibrary(m_module);
    }

    bool Loaded() const { return m_module && getClassObject && canUnloadNow && registerServer; }

    // The class object, or null (with a test failure).
    IClassFactory* Factory(testsupport::Caller caller = {}) {
        const testsupport::CallerTrace trace(caller);
        IClassFactory* factory = nullptr;
        EXPECT_EQ(S_OK, getClassObject(CLSID_Scheduler_COMObject, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory)));
        return factory;
    }

    GetClassObjectFunction getClassObject = nullptr;
    CanUnloadNowFunction canUnloadNow = nullptr;
    RegisterServerFunction registerServer = nullptr;

private:
    HMODULE m_module;
};

using lockprobes::Available;

// Waits until `condition` holds, at most kPatienceMs.
bool Eventually(const std::function<bool()>& condition) {
    return lockprobes::Eventually(condition, kPatienceMs);
}

std::uint32_t Now() { return static_cast<std::uint32_t>(CTime::GetCurrentTime().GetTime()); }

// An event that fell due an hour ago and repeats hourly: the engine hands it over at once,
// then waits an hour for its next run.
void WriteOverdueEvent() {
    schedtest::WriteStoredEvent("1", {"hourly check", Now() - 3600, Now() - 7200, "Disk is full",
                                      3600, 0});
}

TEST(ComServerTest, UnloadTestAnswersOkOnlyUntilTheFirstClassObjectRequest) {
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    EXPECT_EQ(S_OK, tempora.canUnloadNow());

    void* out = nullptr;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, tempora.getClassObject(IID_Executive, IID_IClassFactory, &out));
    EXPECT_EQ(E_NOINTERFACE, tempora.getClassObject(CLSID_Scheduler_COMObject, IID_IDispatch, &out));
    EXPECT_EQ(S_OK, tempora.canUnloadNow()) << "failed requests leave no class object behind";

    IClassFactory* factory = tempora.Factory();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(S_FALSE, tempora.canUnloadNow());
    factory->Release();
    EXPECT_EQ(S_FALSE, tempora.canUnloadNow()) << "the module keeps its class object";
}

TEST(ComServerTest, ClassObjectRequestsInTheirOrder) {
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    EXPECT_EQ(E_POINTER, tempora.getClassObject(CLSID_Scheduler_COMObject, IID_IClassFactory, nullptr));

    struct Row {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT result;
    };
    // In this order: the cache is made by the third row.
    const Row rows[] = {
        {"unknown class", &CATID_Executive, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"missing interface before the cache", &CLSID_Scheduler_COMObject, &IID_IDispatch, E_NOINTERFACE},
        {"class factory", &CLSID_Scheduler_COMObject, &IID_IClassFactory, S_OK},
        {"class factory again", &CLSID_Scheduler_COMObject, &IID_IClassFactory, S_OK},
        {"IUnknown", &CLSID_Scheduler_COMObject, &IID_IUnknown, S_OK},
        {"missing interface after the cache", &CLSID_Scheduler_COMObject, &IID_IDispatch, E_NOINTERFACE},
        {"Executive is the instances', not the class object's", &CLSID_Scheduler_COMObject, &IID_Executive, E_NOINTERFACE},
    };
    std::vector<IUnknown*> handedOut;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* out = &tempora;  // not null: a failure must clear it
        EXPECT_EQ(row.result, tempora.getClassObject(*row.clsid, *row.iid, &out));
        if (row.result == S_OK) {
            ASSERT_NE(nullptr, out);
            handedOut.push_back(static_cast<IUnknown*>(out));
        } else {
            EXPECT_EQ(nullptr, out);
        }
    }
    ASSERT_EQ(3u, handedOut.size());
    EXPECT_EQ(handedOut[0], handedOut[1]);
    EXPECT_EQ(handedOut[0], handedOut[2]);
    // Each success carried the caller's own reference: releasing them leaves the module's.
    for (IUnknown* unknown : handedOut) unknown->Release();
    IClassFactory* factory = tempora.Factory();
    EXPECT_EQ(static_cast<IUnknown*>(factory), handedOut[0]) << "the same object lives on";
    EXPECT_EQ(3u, factory->AddRef()) << "the module's reference, this caller's, and one more";
    factory->Release();
    factory->Release();
}

const int kThreads = 8;

struct RaceShared {
    TemporaLibrary::GetClassObjectFunction getClassObject = nullptr;
    HANDLE go = nullptr;
    std::atomic<int> ready{0};
    IUnknown* got[kThreads] = {};
    HRESULT result[kThreads] = {};
};

struct RaceStart {
    RaceShared* shared;
    int index;
};

// One of the racing first requests: waits for the start signal, then asks for the class object.
DWORD WINAPI RequestClassObject(LPVOID parameter) {
    RaceStart* start = static_cast<RaceStart*>(parameter);
    RaceShared* shared = start->shared;
    ++shared->ready;
    WaitForSingleObject(shared->go, INFINITE);
    shared->result[start->index] = shared->getClassObject(
        CLSID_Scheduler_COMObject, IID_IClassFactory, reinterpret_cast<void**>(&shared->got[start->index]));
    return 0;
}

TEST(ComServerTest, RacingFirstRequestsShareOneClassObject) {
    const int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(nullptr, GetModuleHandleA("Tempora.dll")) << "each round starts unloaded";
        TemporaLibrary tempora;
        ASSERT_TRUE(tempora.Loaded());

        RaceShared shared;
        shared.getClassObject = tempora.getClassObject;
        shared.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        RaceStart starts[kThreads];
        HANDLE threads[kThreads];
        for (int i = 0; i < kThreads; ++i) {
            starts[i] = {&shared, i};
            threads[i] = CreateThread(nullptr, 0, &RequestClassObject, &starts[i], 0, nullptr);
            ASSERT_NE(nullptr, threads[i]);
        }
        while (shared.ready < kThreads) Sleep(0);
        SetEvent(shared.go);
        WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
        for (HANDLE thread : threads) CloseHandle(thread);
        CloseHandle(shared.go);

        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(S_OK, shared.result[i]);
            EXPECT_EQ(shared.got[0], shared.got[i]) << "thread " << i;
        }
        for (IUnknown* unknown : shared.got) {
            if (unknown) unknown->Release();
        }
    }
}

TEST(ComServerTest, PlainInstanceAnswersItsOwnInterfacesOnly) {
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    IClassFactory* factory = tempora.Factory();
    ASSERT_NE(nullptr, factory);

    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_Executive, nullptr));
    void* refused = factory;
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &refused));
    EXPECT_EQ(nullptr, refused);

    IExecutive* executive = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_Executive, reinterpret_cast<void**>(&executive)));
    ASSERT_NE(nullptr, executive);

    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, executive->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(static_cast<IUnknown*>(executive), unknown);
    void* none = executive;
    EXPECT_EQ(E_NOINTERFACE, executive->QueryInterface(IID_IClassFactory, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, executive->QueryInterface(IID_Executive, nullptr));

    EXPECT_EQ(3u, executive->AddRef());
    EXPECT_EQ(2u, executive->Release());
    EXPECT_EQ(1u, unknown->Release());
    EXPECT_EQ(0u, executive->Release());
    factory->Release();
}

// A controlling object in the manner of Wine's conformance tests: it counts its references and
// answers IID_IUnknown itself, anything else through the inner object it aggregates.
class CountingOuter : public IUnknown {
public:
    LONG refs = 0;
    IUnknown* inner = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
};

TEST(ComServerTest, AggregatedInstanceDelegatesToItsControllingObject) {
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    IClassFactory* factory = tempora.Factory();
    ASSERT_NE(nullptr, factory);
    CountingOuter outer;

    void* refused = &outer;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_Executive, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(0, outer.refs);

    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
    ASSERT_NE(nullptr, outer.inner);
    EXPECT_NE(static_cast<IUnknown*>(&outer), outer.inner);
    EXPECT_EQ(0, outer.refs) << "making the aggregate takes no reference on the outer";

    // The inner unknown counts on its own and answers IUnknown with itself.
    EXPECT_EQ(2u, outer.inner->AddRef());
    EXPECT_EQ(1u, outer.inner->Release());
    IUnknown* self = nullptr;
    EXPECT_EQ(S_OK, outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)));
    EXPECT_EQ(outer.inner, self);
    EXPECT_EQ(1u, self->Release());
    EXPECT_EQ(0, outer.refs);

    // The Executive interface is a different pointer, and counts on the outer.
    IExecutive* executive = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_Executive, reinterpret_cast<void**>(&executive)));
    EXPECT_NE(static_cast<void*>(outer.inner), static_cast<void*>(executive));
    EXPECT_EQ(1, outer.refs);
    executive->AddRef();
    EXPECT_EQ(2, outer.refs);
    executive->Release();
    EXPECT_EQ(1, outer.refs);

    IUnknown* controlling = nullptr;
    EXPECT_EQ(S_OK, executive->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&controlling)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), controlling) << "identity is the outer's";
    controlling->Release();
    IExecutive* again = nullptr;
    EXPECT_EQ(S_OK, executive->QueryInterface(IID_Executive, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(executive, again);
    again->Release();
    EXPECT_EQ(EXECUTIVETYPE_SCHEDULER, executive->ExecutiveType());

    executive->Release();
    EXPECT_EQ(0, outer.refs);
    EXPECT_EQ(0u, outer.inner->Release());
    factory->Release();
}

// A plain instance, or an aggregated one behind a counting outer; either way the test holds
// the Executive interface and one reference that ends the object.
class HeldExecutive {
public:
    HeldExecutive(IClassFactory* factory, bool aggregated, testsupport::Caller caller = {}) {
        const testsupport::CallerTrace trace(caller);
        if (!aggregated) {
            EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_Executive, reinterpret_cast<void**>(&executive)));
            return;
        }
        EXPECT_EQ(S_OK, factory->CreateInstance(&m_outer, IID_IUnknown, reinterpret_cast<void**>(&m_outer.inner)));
        if (m_outer.inner) {
            EXPECT_EQ(S_OK, m_outer.inner->QueryInterface(IID_Executive, reinterpret_cast<void**>(&executive)));
        }
    }
    HeldExecutive(const HeldExecutive&) = delete;
    HeldExecutive& operator=(const HeldExecutive&) = delete;
    ~HeldExecutive() { Release(); }

    // Drops the last reference; the object is destroyed (or retired) in this call.
    void Release() {
        if (executive) executive->Release();
        executive = nullptr;
        if (m_outer.inner) m_outer.inner->Release();
        m_outer.inner = nullptr;
    }

    IExecutive* executive = nullptr;

private:
    CountingOuter m_outer;
};

TEST(ComServerTest, StopEndsTheEnginesWaitsAndTheUnitGoesBack) {
    struct Row {
        const char* name;
        bool aggregated;
        bool eventWaiting;  // else the engine idles at "Setting"
    };
    const Row rows[] = {
        {"waiting for an event, plain", false, true},
        {"waiting for an event, aggregated", true, true},
        {"idling, plain", false, false},
    };
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    IClassFactory* factory = tempora.Factory();
    ASSERT_NE(nullptr, factory);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (schedtest::KeyExists("1")) schedtest::DeleteKey("1");
        if (row.eventWaiting) {
            WriteOverdueEvent();
            schedtest::DeleteSetting();
        } else {
            schedtest::SetSetting(3600);
        }
        HandOverRecorder recorder;
        CSemaphore semaphore(1, 1);
        CSingleLock lock(&semaphore);
        HeldExecutive held(factory, row.aggregated);
        ASSERT_NE(nullptr, held.executive);

        ASSERT_EQ(1, held.executive->Start(&lock));
        EXPECT_EQ(0, Available(semaphore));
        if (row.eventWaiting) {
            ASSERT_TRUE(Eventually([&] { return recorder.Count() == 1; }));
        } else {
            Sleep(200);  // into the idle pause
        }
        EXPECT_EQ(1, held.executive->Stop()) << "the wait ended within Stop's 5 seconds";
        EXPECT_EQ(1, Available(semaphore));
        EXPECT_EQ(row.eventWaiting ? 1u : 0u, recorder.Count()) << "nothing more was handed over";
    }
    factory->Release();
}

TEST(ComServerTest, ReleasingTheLastReferenceStopsTheWaitingEngineFirst) {
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    IClassFactory* factory = tempora.Factory();
    ASSERT_NE(nullptr, factory);
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        WriteOverdueEvent();
        HandOverRecorder recorder;
        CSemaphore semaphore(1, 1);
        CSingleLock lock(&semaphore);
        HeldExecutive held(factory, aggregated);
        ASSERT_NE(nullptr, held.executive);
        ASSERT_EQ(1, held.executive->Start(&lock));
        ASSERT_TRUE(Eventually([&] { return recorder.Count() == 1; }));

        const ULONGLONG before = GetTickCount64();
        held.Release();
        EXPECT_LT(GetTickCount64() - before, 4000u) << "the engine's wait ended on the stop";
        EXPECT_EQ(1, Available(semaphore)) << "the worker had ended when Release returned";
    }
    factory->Release();
}

TEST(ComServerTest, ExecutiveTypeIsTwoAndAStartAfterStopRunsTheEngineAgain) {
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    IClassFactory* factory = tempora.Factory();
    ASSERT_NE(nullptr, factory);
    HeldExecutive held(factory, false);
    ASSERT_NE(nullptr, held.executive);
    IExecutive* executive = held.executive;
    CSemaphore semaphore(1, 1);
    CSingleLock lock(&semaphore);
    HandOverRecorder recorder;

    EXPECT_EQ(EXECUTIVETYPE_SCHEDULER, executive->ExecutiveType()) << "before Start";
    EXPECT_EQ(1, executive->Stop()) << "Stop before any Start";

    // "Setting" missing and no event: the engine ends by itself at once.
    ASSERT_EQ(1, executive->Start(&lock));
    ASSERT_TRUE(Eventually([&] { return Available(semaphore) == 1; }));
    EXPECT_EQ(EXECUTIVETYPE_SCHEDULER, executive->ExecutiveType()) << "after the run ended";
    EXPECT_EQ(1, executive->Stop());

    // Two more runs, each stopped while the engine waits: each builds the list anew and hands
    // the overdue event over, though the previous one was ended by a stop.
    for (unsigned run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        WriteOverdueEvent();
        ASSERT_EQ(1, executive->Start(&lock));
        ASSERT_TRUE(Eventually([&] { return recorder.Count() == run; }));
        EXPECT_EQ(EXECUTIVETYPE_SCHEDULER, executive->ExecutiveType()) << "while running";
        EXPECT_EQ(1, executive->Stop());
        EXPECT_EQ(1, Available(semaphore));
    }
    factory->Release();
}

// The names of the subkeys of `key`, in the registry's order.
std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.push_back(name);
    }
    return names;
}

mendwell::registry::UniqueKey CreateTestKey(HKEY parent, const char* name, DWORD options,
                                   testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    mendwell::registry::UniqueKey key;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, name, 0, nullptr, options, KEY_ALL_ACCESS,
                                             nullptr, key.put(), nullptr))
        << name;
    return key;
}

// DllRegisterServer where HKEY_CLASSES_ROOT refuses its writes, from the first one or part-way:
// it must say so with the failure of the write that was refused, and take back what it had
// written. A key opened for reading only refuses writes on Windows; the key is also volatile,
// below which the registry (also Wine's, which does not check a parent key's access) makes no
// persistent key. A volatile "CLSID" lets the ProgID through and refuses the class key.
TEST(ComServerTest, RegistrationRefusedBelowTheClassesRootFailsAndLeavesNothingBehind) {
    TemporaLibrary tempora;
    ASSERT_TRUE(tempora.Loaded());
    struct Row {
        const char* name;
        bool readOnlyRoot;                // else a writable root whose "CLSID" refuses subkeys
        std::vector<std::string> left;  // the root's subkeys afterwards: what was there before
    };
    const Row rows[] = {
        {"root opened for reading only", true, {}},
        {"class key refused after the ProgID was written", false, {"CLSID"}},
    };
    // Directly below the test's own HKEY_CURRENT_USER: a volatile key made with a path would
    // make the missing keys on its way volatile too.
    const char kRoot[] = "TestClassesRoot";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            mendwell::registry::UniqueKey made = CreateTestKey(
                HKEY_CURRENT_USER, kRoot, row.readOnlyRoot ? REG_OPTION_VOLATILE : 0);
            if (!row.readOnlyRoot) CreateTestKey(made.get(), "CLSID", REG_OPTION_VOLATILE);
        }
        mendwell::registry::UniqueKey root;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kRoot, 0,
                                               row.readOnlyRoot ? KEY_READ : KEY_ALL_ACCESS,
                                               root.put()));
        HRESULT result = E_FAIL;
        LONG refused = ERROR_SUCCESS;
        {
            // Nothing of the machine's registration is touched: HKEY_CLASSES_ROOT is the test's
            // own key until the block ends.
            mendwell::ScopedPredefinedKeyOverride override(HKEY_CLASSES_ROOT, root.get());
            ASSERT_TRUE(override.ok());
            // What the registry answers to the write that registration must fail at.
            mendwell::registry::UniqueKey probe;
            refused = RegCreateKeyExA(HKEY_CLASSES_ROOT,
                                      row.readOnlyRoot ? "Probe" : "CLSID\\Probe", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, probe.put(), nullptr);
            ASSERT_NE(ERROR_SUCCESS, refused) << "the fixture must refuse that write";
            result = tempora.registerServer();
        }
        EXPECT_EQ(HRESULT_FROM_WIN32(static_cast<unsigned long>(refused)), result)
            << std::hex << "0x" << result;
        EXPECT_EQ(row.left, Subkeys(root.get()));
        if (!row.readOnlyRoot) {
            mendwell::registry::UniqueKey classes;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root.get(), "CLSID", 0, KEY_READ, classes.put()));
            EXPECT_TRUE(Subkeys(classes.get()).empty());
        }
        root.reset();
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, kRoot));
    }
}

// Owns a COM interface pointer.
template <typename T>
struct Released {
    T* pointer = nullptr;
    ~Released() {
        if (pointer) pointer->Release();
    }
};

TEST(ComServerTest, TypeLibraryDescribesTheExecutiveInterfaceAndTheClass) {
    const std::string path = BinDir() + "Tempora.tlb";
    std::wstring widePath(path.begin(), path.end());
    Released<ITypeLib> library;
    ASSERT_EQ(S_OK, LoadTypeLibEx(widePath.c_str(), REGKIND_NONE, &library.pointer));

    Released<ITypeInfo> executive;
    ASSERT_EQ(S_OK, library.pointer->GetTypeInfoOfGuid(IID_Executive, &executive.pointer));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, executive.pointer->GetTypeAttr(&attributes));
    EXPECT_EQ(TKIND_INTERFACE, attributes->typekind);
    EXPECT_EQ(3, attributes->cFuncs);
    const WORD functions = attributes->cFuncs;
    executive.pointer->ReleaseTypeAttr(attributes);

    // The slots behind IUnknown's three, in the host's order, with their argument counts.
    struct Slot {
        const wchar_t* name;
        SHORT parameters;
    };
    const Slot slots[] = {{L"Start", 1}, {L"Stop", 0}, {L"ExecutiveType", 0}};
    ASSERT_EQ(3, functions);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FUNCDESC* function = nullptr;
        ASSERT_EQ(S_OK, executive.pointer->GetFuncDesc(i, &function));
        BSTR name = nullptr;
        UINT names = 0;
        EXPECT_EQ(S_OK, executive.pointer->GetNames(function->memid, &name, 1, &names));
        EXPECT_STREQ(slots[i].name, name);
        SysFreeString(name);
        EXPECT_EQ(slots[i].parameters, function->cParams);
        EXPECT_EQ(static_cast<SHORT>((3 + i) * sizeof(void*)), function->oVft);
        EXPECT_EQ(CC_STDCALL, function->callconv);
        executive.pointer->ReleaseFuncDesc(function);
    }

    Released<ITypeInfo> coclass;
    ASSERT_EQ(S_OK, library.pointer->GetTypeInfoOfGuid(CLSID_Scheduler_COMObject, &coclass.pointer));
    HREFTYPE reference = 0;
    ASSERT_EQ(S_OK, coclass.pointer->GetRefTypeOfImplType(0, &reference));
    Released<ITypeInfo> implemented;
    ASSERT_EQ(S_OK, coclass.pointer->GetRefTypeInfo(reference, &implemented.pointer));
    ASSERT_EQ(S_OK, implemented.pointer->GetTypeAttr(&attributes));
    EXPECT_TRUE(IsEqualIID(IID_Executive, attributes->guid)) << "the class's default interface";
    implemented.pointer->ReleaseTypeAttr(attributes);
}

}  // namespace
