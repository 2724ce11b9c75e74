#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Problem.h"
#include "ProblemTestSupport.h"

using problemtest::ProblemTest;

// ctest runs every test case in a process of its own, so the counter starts at 1000 here;
// this case is also the first of this program (one source file: cases run in the order they
// are written) when the program is run as a whole.
TEST_F(ProblemTest, NumbersStartAt1001AndCopiesKeepTheirs) {
    Problem first;
    EXPECT_STREQ("Problem:", first.category());
    EXPECT_EQ(1001, first.number());
    EXPECT_EQ(0, first.IsEmpty());
    {
        Problem second;
        EXPECT_EQ(1002, second.number());
        Problem copy(first);
        EXPECT_STREQ("Problem:", copy.category());
        EXPECT_EQ(1001, copy.number());
        second = first;  // assignment takes the number and draws none
        EXPECT_EQ(1001, second.number());
    }
    Problem third;
    EXPECT_EQ(1003, third.number());
}

TEST_F(ProblemTest, ProblemsMadeOnSeveralThreadsAtOnceGetDistinctNumbers) {
    const int kThreads = 8;
    const int kEach = 25;
    const int before = Problem().number();
    // The problems stay alive until every thread has made its own, so all of them are made
    // while the others are being made too.
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, start);
    std::vector<std::vector<int>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            WaitForSingleObject(start, INFINITE);
            std::vector<std::unique_ptr<Problem>> made;
            for (int i = 0; i < kEach; ++i) made.emplace_back(new Problem);
            for (auto& p : made) numbers[t].push_back(p->number());
        });
    }
    SetEvent(start);
    for (auto& thread : threads) thread.join();
    CloseHandle(start);

    std::set<int> distinct;
    for (const auto& list : numbers) {
        ASSERT_EQ(static_cast<size_t>(kEach), list.size());
        // Each thread's own problems are numbered in the order it made them.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        distinct.insert(list.begin(), list.end());
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), distinct.size());
    EXPECT_EQ(before + 1, *distinct.begin());
    EXPECT_EQ(before + kThreads * kEach, *distinct.rbegin());
    EXPECT_EQ(before + kThreads * kEach + 1, Problem().number());
}
