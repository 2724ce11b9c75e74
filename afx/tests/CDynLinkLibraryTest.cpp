/*
 * Checks how library entries join and leave one shared chain, and when AfxDllCanUnloadNow allows
 * unloading. The chain tests initialise a module state, construct entries on it with new, and let
 * AfxTermExtensionModule delete them, comparing linked counts per module handle and a destruction
 * counter. The unload tests start a routine that stops at a pair of events, so the question can be
 * asked at known points of its run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "afx/Afx.h"

namespace {

// Module handles that only serve as keys of the chain; nothing dereferences them.
HMODULE FakeModule(int n) {
    // Different n give different handles, so counts by handle stay apart: FakeModule(1) is
    // 0x10010000 and FakeModule(2) is 0x10020000.
    return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x10000000u + 0x10000u * n));
}

// A library entry that counts its destructions.
class ObservedLibrary : public CDynLinkLibrary {
public:
    // The counter belongs to the test and must outlive the entry, because the destructor writes
    // through this pointer.
    ObservedLibrary(AFX_EXTENSION_MODULE& state, std::atomic<int>* destroyed)
        : CDynLinkLibrary(state), m_destroyed(destroyed) {}
    // The override needs a virtual base destructor, so a delete through a CDynLinkLibrary pointer
    // is counted too.
    ~ObservedLibrary() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

}  // namespace

TEST(AfxExtensionModule, InitRecordsTheModuleOnceAndRefusesANullOne) {
    AFX_EXTENSION_MODULE state = {};
    EXPECT_FALSE(AfxInitExtensionModule(state, nullptr));
    EXPECT_FALSE(state.bInitialized);
    EXPECT_EQ(nullptr, state.hModule);

    ASSERT_TRUE(AfxInitExtensionModule(state, FakeModule(1)));
    EXPECT_TRUE(state.bInitialized);
    EXPECT_EQ(FakeModule(1), state.hModule);
    EXPECT_EQ(FakeModule(1), state.hResource);

    // A second call, as from a library whose entry point runs its set-up again, is harmless.
    EXPECT_TRUE(AfxInitExtensionModule(state, FakeModule(2)));
    EXPECT_TRUE(state.bInitialized);
    EXPECT_EQ(FakeModule(1), state.hModule);
}

TEST(AfxExtensionModule, EntryPointSetUpLinksUntilTermDeletesIt) {
    // What a library's entry point does on DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH, for two
    // libraries, one of which is set up twice.
    static AFX_EXTENSION_MODULE s_first = {};
    static AFX_EXTENSION_MODULE s_second = {};
    std::atomic<int> firstDestroyed(0);
    std::atomic<int> secondDestroyed(0);

    ASSERT_TRUE(AfxInitExtensionModule(s_first, FakeModule(1)));
    // Constructing an entry links it, and AfxTermExtensionModule deletes it, so the test must not
    // delete it or use this pointer after that call.
    CDynLinkLibrary* first = new ObservedLibrary(s_first, &firstDestroyed);
    new ObservedLibrary(s_first, &firstDestroyed);
    ASSERT_TRUE(AfxInitExtensionModule(s_second, FakeModule(2)));
    CDynLinkLibrary* second = new ObservedLibrary(s_second, &secondDestroyed);

    EXPECT_EQ(FakeModule(1), first->m_hModule);
    EXPECT_EQ(FakeModule(1), first->m_hResource);
    EXPECT_FALSE(first->m_bSystem);
    EXPECT_TRUE(first->IsKindOf(RUNTIME_CLASS(CDynLinkLibrary)));
    // Entries are counted by module handle: two set-ups of the first library give 2, while the
    // second stays at 1.
    EXPECT_EQ(2, CDynLinkLibrary::GetLinkedCount(FakeModule(1)));
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(FakeModule(2)));
    EXPECT_EQ(FakeModule(2), second->m_hModule);

    // Both entries of the first module go in one call, which takes its counter from 0 to 2 and
    // leaves the other library linked.
    AfxTermExtensionModule(s_first);
    EXPECT_EQ(2, firstDestroyed.load());
    EXPECT_EQ(0, secondDestroyed.load());
    EXPECT_FALSE(s_first.bInitialized);
    EXPECT_EQ(0, CDynLinkLibrary::GetLinkedCount(FakeModule(1)));
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(FakeModule(2)));

    AfxTermExtensionModule(s_first);  // again: nothing left to delete
    EXPECT_EQ(2, firstDestroyed.load());

    AfxTermExtensionModule(s_second);
    EXPECT_EQ(1, secondDestroyed.load());
    EXPECT_EQ(0, CDynLinkLibrary::GetLinkedCount(FakeModule(2)));

    // The library can be loaded again after it was unloaded.
    ASSERT_TRUE(AfxInitExtensionModule(s_first, FakeModule(1)));
    new ObservedLibrary(s_first, &firstDestroyed);
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(FakeModule(1)));
    AfxTermExtensionModule(s_first);
    EXPECT_EQ(3, firstDestroyed.load());
}

TEST(AfxExtensionModule, TermOfAllDeletesEveryLibraryAndDeleteUnlinksOne) {
    AFX_EXTENSION_MODULE a = {};
    AFX_EXTENSION_MODULE b = {};
    ASSERT_TRUE(AfxInitExtensionModule(a, FakeModule(3)));
    ASSERT_TRUE(AfxInitExtensionModule(b, FakeModule(4)));
    std::atomic<int> destroyed(0);
    CDynLinkLibrary* deletedByHand = new ObservedLibrary(a, &destroyed);
    new ObservedLibrary(a, &destroyed);
    new CDynLinkLibrary(b, TRUE);

    // Deleting an entry directly must also take it out of the chain, or the term call below would
    // delete it a second time.
    delete deletedByHand;
    EXPECT_EQ(1, destroyed.load());
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(FakeModule(3)));

    // With TRUE the call reaches beyond its own module: the entry made from b goes as well,
    // although b is not passed. That entry is not an ObservedLibrary, so the counter stops at 2.
    AfxTermExtensionModule(a, TRUE);
    EXPECT_EQ(2, destroyed.load());  // the one deleted by hand is not deleted again
    EXPECT_EQ(0, CDynLinkLibrary::GetLinkedCount(FakeModule(3)));
    EXPECT_EQ(0, CDynLinkLibrary::GetLinkedCount(FakeModule(4)));
    EXPECT_FALSE(a.bInitialized);
}

TEST(AfxExtensionModule, LibrariesComeAndGoOnManyThreadsAtOnce) {
    // Each thread links and unlinks libraries of its own module in bursts, so that links into
    // the one chain overlap; a lost or doubled link shows in the counts.
    const int kThreads = 4;
    const int kRounds = 50;
    const int kBurst = 200;
    std::atomic<int> wrongCounts(0);
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop changes t, so it is captured by value; the counter and the flag are references
        // that stay alive until the joins.
        threads.emplace_back([t, &wrongCounts, &go] {
            // Spinning here holds early threads back until the last one has been created, so that
            // their bursts overlap.
            while (!go.load()) {
            }
            AFX_EXTENSION_MODULE state = {};
            for (int round = 0; round < kRounds; ++round) {
                AfxInitExtensionModule(state, FakeModule(10 + t));
                CDynLinkLibrary* kept = new CDynLinkLibrary(state);
                for (int i = 1; i < kBurst; ++i) new CDynLinkLibrary(state);
                // The kept entry plus 199 more make 200. Mismatches go into an atomic counter,
                // which the main thread checks once after the joins.
                if (CDynLinkLibrary::GetLinkedCount(state.hModule) != kBurst) ++wrongCounts;
                delete kept;
                if (CDynLinkLibrary::GetLinkedCount(state.hModule) != kBurst - 1) ++wrongCounts;
                AfxTermExtensionModule(state);
                if (CDynLinkLibrary::GetLinkedCount(state.hModule) != 0) ++wrongCounts;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, wrongCounts.load());
}

namespace {

struct Gate {
    HANDLE entered;
    HANDLE release;
};

// Signals that it has started, then blocks without a time limit until the test sets release.
UINT __cdecl WaitsAtTheGate(LPVOID param) {
    Gate* gate = static_cast<Gate*>(param);
    SetEvent(gate->entered);
    WaitForSingleObject(gate->release, INFINITE);
    return 0;
}

// Two manual-reset events owned by the test.
class GateEvents {
public:
    GateEvents()
        : m_gate{CreateEventA(nullptr, TRUE, FALSE, nullptr),
                 CreateEventA(nullptr, TRUE, FALSE, nullptr)} {}
    ~GateEvents() {
        if (m_gate.entered) CloseHandle(m_gate.entered);
        if (m_gate.release) CloseHandle(m_gate.release);
    }
    // A copy would hold the same handles and close them a second time.
    GateEvents(const GateEvents&) = delete;
    GateEvents& operator=(const GateEvents&) = delete;
    Gate* gate() { return &m_gate; }

private:
    Gate m_gate;
};

// In milliseconds: a wait gives up after 30 seconds, so a thread that never arrives fails the test
// instead of hanging it.
const DWORD kPatience = 30000;

}  // namespace

TEST(AfxDllCanUnloadNow, FalseFromTheStartOfARoutineUntilItReturns) {
    EXPECT_EQ(S_OK, AfxDllCanUnloadNow());

    GateEvents events;
    // Starting suspended lets the test clear m_bAutoDelete before the routine can end.
    CWinThread* thread = AfxBeginThread(&WaitsAtTheGate, events.gate(), THREAD_PRIORITY_NORMAL,
                                        0, CREATE_SUSPENDED);
    ASSERT_NE(nullptr, thread);
    // Without automatic deletion the object and its m_hThread stay valid for the wait below, and
    // the test has to delete the object itself.
    thread->m_bAutoDelete = FALSE;
    EXPECT_EQ(S_FALSE, AfxDllCanUnloadNow()) << "a suspended routine is still to run";

    thread->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.gate()->entered, kPatience));
    EXPECT_EQ(S_FALSE, AfxDllCanUnloadNow());

    SetEvent(events.gate()->release);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread->m_hThread, kPatience));
    EXPECT_EQ(S_OK, AfxDllCanUnloadNow());
    delete thread;
    EXPECT_EQ(S_OK, AfxDllCanUnloadNow());
}

TEST(AfxDllCanUnloadNow, TrueOnceASelfDeletingRoutineHasReturned) {
    GateEvents events;
    // The object deletes itself when the routine ends, so its pointer is only compared with null
    // and not kept.
    ASSERT_NE(nullptr, AfxBeginThread(&WaitsAtTheGate, events.gate()));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.gate()->entered, kPatience));
    EXPECT_EQ(S_FALSE, AfxDllCanUnloadNow());

    SetEvent(events.gate()->release);
    // Nothing to wait on: the thread closes its own handle. Ask until the answer turns.
    HRESULT answer = S_FALSE;
    for (int i = 0; i < 3000 && answer != S_OK; ++i) {
        Sleep(10);
        answer = AfxDllCanUnloadNow();
    }
    EXPECT_EQ(S_OK, answer);
}
