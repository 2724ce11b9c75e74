#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "EventFileBytes.h"
#include "Problem.h"
#include "ProblemTestSupport.h"
#include "afx/CException.h"

using problemtest::ProblemTest;

// This program replaces the global operator new and delete, so that the code of Quillet
// linked into it allocates through them: they count the blocks that are alive, and can be
// told to fail one allocation, as exhausted memory would.
//
// Blocks carry a marked header, because this operator delete also receives blocks that the
// C++ runtime's own operator new made (on x86 the runtime is a DLL, and a string made inside
// it may be freed by code inlined here): only marked blocks are counted, the others are
// simply freed.
namespace {

const std::uint64_t kMark = 0x51554C4C4554A110ull;
const std::size_t kHeader = 16;  // keeps malloc's alignment

std::atomic<long> g_live{0};
std::atomic<long> g_made{0};
std::atomic<long> g_countdown{0};  // > 0: the allocation that brings it to 0 fails

void* Allocate(std::size_t size) {
    if (g_countdown.load() > 0 && --g_countdown == 0) throw std::bad_alloc();
    unsigned char* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &kMark, sizeof kMark);
    ++g_live;
    ++g_made;
    return block + kHeader;
}

void Free(void* pointer) noexcept {
    if (!pointer) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::uint64_t mark = 0;
    std::memcpy(&mark, block, sizeof mark);
    if (mark != kMark) {
        std::free(pointer);  // the runtime's own
        return;
    }
    std::memset(block, 0, sizeof mark);
    --g_live;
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
        const long before = g_live.load();
        bool threw = false;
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
        EXPECT_EQ(before, g_live.load());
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
