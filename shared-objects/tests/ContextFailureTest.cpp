#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "Problem.h"
#include "ProblemTestSupport.h"
#include "afx/CException.h"
#include "testsupport/CountingAllocator.h"

using problemtest::ProblemTest;

// This program counts its blocks with the test support's operator new and delete, so that the
// code of Quillet linked into it allocates through them: what counts is how many blocks made
// in a round are still alive when the round is over.
using Allocator = testsupport::CountingAllocator;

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
        const long madeBefore = Allocator::Made();
        Problem warmUp;
        allocations = Allocator::Made() - madeBefore;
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
        Allocator::Round(static_cast<int>(failAt));
        Allocator::FailAt(failAt);
        try {
            Problem problem;
            Allocator::FailAt(0);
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
        Allocator::FailAt(0);
        Allocator::Round(0);
        EXPECT_EQ(0, Allocator::LiveFrom(static_cast<int>(failAt))) << "blocks left behind";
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
            const long madeBefore = Allocator::Made();
            if (copying) {
                EventLog warmUp(source);
            } else {
                EventLog warmUp;
            }
            allocations = Allocator::Made() - madeBefore;
        }
        ASSERT_GE(allocations, 1);
        int thrown = 0;
        for (long failAt = 1; failAt <= allocations; ++failAt) {
            SCOPED_TRACE(testing::Message() << (copying ? "copy: " : "new log: ") << "allocation " << failAt
                                            << " of " << allocations << " fails");
            eventtest::WriteFileBytes(logPath, bytes);
            DeleteFileA(elsewhere.c_str());
            const int round = static_cast<int>(failAt) + (copying ? 100000 : 0);
            Allocator::Round(round);
            Allocator::FailAt(failAt);
            try {
                if (copying) {
                    EventLog log(source);
                    Allocator::FailAt(0);
                    ExpectWorkingLog(log, logPath, elsewhere, round);
                } else {
                    EventLog log;
                    Allocator::FailAt(0);
                    ExpectWorkingLog(log, logPath, elsewhere, round);
                }
            } catch (CMemoryException* e) {
                ++thrown;
                e->Delete();
            } catch (...) {
                ADD_FAILURE() << "an exception other than CMemoryException* left the constructor";
            }
            Allocator::FailAt(0);
            Allocator::Round(0);
            EXPECT_EQ(0, Allocator::LiveFrom(round)) << "blocks left behind";
        }
        // At least the log's entry in the table, and for a new log the records read, failed.
        EXPECT_GE(thrown, copying ? 1 : 3);
    }
}
