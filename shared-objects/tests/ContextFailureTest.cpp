#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "Problem.h"
#include "ProblemTestSupport.h"
#include "afx/CException.h"

using problemtest::ProblemTest;

// This program replaces the global operator new and delete, so that the code of Quillet
// linked into it allocates through them: they count the blocks that are alive, and can be
// told to fail one allocation, as exhausted memory would.
//
// The blocks are plain malloc blocks, because the C++ runtime mixes its own operator new and
// delete with these (on x86 the runtime is a DLL: a string made by code inlined here may be
// freed inside it, and the other way round). A table beside the blocks lists the addresses
// this operator new gave out, each with the round of the test it was made in; a block of the
// runtime's own that reaches this operator delete is simply freed. What counts is how many
// blocks made in a round are still listed when the round is over.
namespace {

// Open addressing with linear probing; room for far more blocks than the program holds.
const std::size_t kSlots = std::size_t(1) << 18;
void* const kFreed = reinterpret_cast<void*>(1);  // a slot that held an address once
void* g_slots[kSlots];
int g_rounds[kSlots];  // the round each listed block was made in; 0 outside the rounds
std::atomic_flag g_tableLock = ATOMIC_FLAG_INIT;

std::atomic<long> g_made{0};
std::atomic<int> g_round{0};
std::atomic<long> g_countdown{0};  // > 0: the allocation that brings it to 0 fails

class TableGuard {
public:
    TableGuard() {
        while (g_tableLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~TableGuard() { g_tableLock.clear(std::memory_order_release); }
};

std::size_t SlotOf(void* block) {
    return (reinterpret_cast<std::uintptr_t>(block) >> 4) * 2654435761u % kSlots;
}

void Remember(void* block) {
    TableGuard guard;
    std::size_t reuse = kSlots;
    for (std::size_t i = SlotOf(block), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
        if (g_slots[i] == block) {  // still listed: the runtime freed it without us
            g_rounds[i] = g_round.load();
            return;
        }
        if (g_slots[i] == kFreed && reuse == kSlots) reuse = i;
        if (!g_slots[i]) {
            if (reuse == kSlots) reuse = i;
            break;
        }
    }
    if (reuse == kSlots) return;  // a full table: the block goes uncounted
    g_slots[reuse] = block;
    g_rounds[reuse] = g_round.load();
}

// The blocks made in `round` that are still listed.
long LiveFrom(int round) {
    TableGuard guard;
    long live = 0;
    for (std::size_t i = 0; i < kSlots; ++i)
        if (g_slots[i] && g_slots[i] != kFreed && g_rounds[i] == round) ++live;
    return live;
}

void Forget(void* block) {
    TableGuard guard;
    for (std::size_t i = SlotOf(block), n = 0; n < kSlots && g_slots[i]; i = (i + 1) % kSlots, ++n) {
        if (g_slots[i] == block) {
            g_slots[i] = kFreed;
            return;
        }
    }
}

void* Allocate(std::size_t size) {
    if (g_countdown.load() > 0 && --g_countdown == 0) throw std::bad_alloc();
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    Remember(block);
    ++g_made;
    return block;
}

void Free(void* block) noexcept {
    if (!block) return;
    Forget(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

// Making a problem reads the event log (one new record per entry of the file). Failing each
// of the allocations of a problem's construction in turn: where the event log's exception
// leaves the construction, every block made by then - records already read, the other members
// - is freed again, and the file is neither written nor set aside. Where a failure is absorbed
// on the way (a registry path without memory gives the default location), the problem is made
// and destroyed as usual. Either way no block stays behind.
TEST_F(ProblemTest, NothingHalfMadeStaysWhenTheEventLogThrowsOutOfTheConstructor) {
    const std::string bytes = eventtest::Join(eventtest::TwoRecordFile());
    const std::string elsewhere = eventtest::TempPath("elsewhere.dat");
    eventtest::WriteFileBytes(logPath, bytes);

    // A first problem makes what the runtime makes once and keeps (and writes the file back
    // unchanged); the number of its allocations bounds the sweep.
    long allocations = 0;
    {
        const long madeBefore = g_made.load();
        Problem warmUp;
        allocations = g_made.load() - madeBefore;
        ASSERT_EQ(2, warmUp.context().eventLog().GetEventList().GetCount());
    }
    ASSERT_EQ(bytes, eventtest::ReadFileBytes(logPath));
    ASSERT_GE(allocations, 2);

    int thrown = 0;
    for (long failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " of " << allocations
                                        << " fails");
        eventtest::WriteFileBytes(logPath, bytes);
        bool threw = false;
        g_round = static_cast<int>(failAt);
        g_countdown = failAt;
        try {
            Problem problem;
            g_countdown = 0;
            // Made without its file: keep its write away from the machine's default file.
            CString own(logPath.c_str());
            if (problem.context().eventLog().EventLogLocation() != own) {
                CString other(elsewhere.c_str());
                problem.context().eventLog().EventLogLocation(other);
            }
        } catch (CException* e) {
            threw = true;
            e->Delete();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        g_countdown = 0;
        g_round = 0;
        EXPECT_EQ(0, LiveFrom(static_cast<int>(failAt))) << "blocks left behind";
        if (threw) {
            ++thrown;
            EXPECT_EQ(bytes, eventtest::ReadFileBytes(logPath));
            EXPECT_FALSE(eventtest::FileExists(logPath + ".unreadable"));
        }
    }
    std::printf("%d of %ld failed allocations left the constructor\n", thrown, allocations);
    // At least the allocations of the two records read from the file threw.
    EXPECT_GE(thrown, 2);
}

namespace {

// A log whose construction returned works: pointed away from the machine's default file if a
// failure on the way gave it that location, given a record and written. The record is then in
// its file once, at the end.
void ExpectWorkingLog(EventLog& log, const std::string& own, const std::string& elsewhere, long round) {
    if (log.EventLogLocation() != CString(own.c_str())) {
        CString other(elsewhere.c_str());
        log.EventLogLocation(other);
    }
    const std::string added = "added in round " + std::to_string(round);
    log.Add(*eventtest::MakeRecord(added));
    EXPECT_EQ(1, log.WriteSelf());
    const std::vector<std::string> file = eventtest::FileDescriptions(static_cast<const char*>(log.EventLogLocation()));
    EXPECT_EQ(1, std::count(file.begin(), file.end(), added));
    EXPECT_TRUE(!file.empty() && file.back() == added);
}

}  // namespace

// A log keeps what it knows of its file in a table outside the object, which its constructors
// add to. Failing each allocation of a log's construction, and then of a copy's, in turn: the
// failure is either absorbed (the log is made and works) or leaves the constructor as
// CMemoryException*, never as std::bad_alloc and never as a log that lacks its entry and
// fails later; and no block made meanwhile stays behind.
TEST_F(ProblemTest, EventLogConstructionWithoutMemoryRaisesCMemoryExceptionAndLeavesNothing) {
    const std::string bytes = eventtest::Join(eventtest::TwoRecordFile());
    const std::string elsewhere = eventtest::TempPath("elsewhere.dat");
    eventtest::WriteFileBytes(logPath, bytes);
    EventLog source;
    ASSERT_EQ(2, source.GetEventList().GetCount());
    for (bool copying : {false, true}) {
        // A first log bounds the sweep: its construction's allocations (and its write's).
        long allocations = 0;
        {
            const long madeBefore = g_made.load();
            if (copying) {
                EventLog warmUp(source);
            } else {
                EventLog warmUp;
            }
            allocations = g_made.load() - madeBefore;
        }
        ASSERT_GE(allocations, 1);
        int thrown = 0;
        for (long failAt = 1; failAt <= allocations; ++failAt) {
            SCOPED_TRACE(testing::Message() << (copying ? "copy: " : "new log: ") << "allocation " << failAt
                                            << " of " << allocations << " fails");
            eventtest::WriteFileBytes(logPath, bytes);
            DeleteFileA(elsewhere.c_str());
            const int round = static_cast<int>(failAt) + (copying ? 100000 : 0);
            g_round = round;
            g_countdown = failAt;
            try {
                if (copying) {
                    EventLog log(source);
                    g_countdown = 0;
                    ExpectWorkingLog(log, logPath, elsewhere, round);
                } else {
                    EventLog log;
                    g_countdown = 0;
                    ExpectWorkingLog(log, logPath, elsewhere, round);
                }
            } catch (CMemoryException* e) {
                ++thrown;
                e->Delete();
            } catch (...) {
                ADD_FAILURE() << "an exception other than CMemoryException* left the constructor";
            }
            g_countdown = 0;
            g_round = 0;
            EXPECT_EQ(0, LiveFrom(round)) << "blocks left behind";
        }
        // At least the log's entry in the table, and for a new log the records read, failed.
        EXPECT_GE(thrown, copying ? 1 : 3);
    }
}
