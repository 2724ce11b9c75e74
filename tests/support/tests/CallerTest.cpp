/*
 * Checks that a failure inside a test helper also names the line that called the helper. The
 * helpers take a defaulted Caller and hold a CallerTrace while they check; the tests provoke
 * failures, intercept them and search the messages for the text CalledAt builds. Expected lines
 * come from __LINE__, so some statements must keep their positions relative to each other.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/Caller.h"

namespace {

// A helper that checks, as the tests' helpers do.
void ExpectPositive(int value, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    EXPECT_GT(value, 0);
}

int g_secondCallLine = 0;  // where ExpectBothPositive checks its second value

// A helper that calls another one: a failure names both calls, the test's and the helper's.
void ExpectBothPositive(int first, int second, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    ExpectPositive(first);
    // Must stay directly above the call it describes, since the + 1 counts one line down.
    g_secondCallLine = __LINE__ + 1;
    ExpectPositive(second);
}

std::string CalledAt(int line) {
    return std::string(__FILE__) + ":" + std::to_string(line) + ": called here";
}

// The messages of the failures `body` reports, intercepted.
template <typename Body>
std::vector<std::string> FailuresOf(Body body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
            &results);
        body();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i) {
        messages.push_back(results.GetTestPartResult(i).message());
    }
    return messages;
}

}  // namespace

TEST(CallerTrace, AFailureInAHelperNamesTheLineThatCalledIt) {
    EXPECT_NONFATAL_FAILURE(ExpectPositive(-1), CalledAt(__LINE__));
    const int callLine = __LINE__ + 1;
    const std::vector<std::string> failures = FailuresOf([] { ExpectPositive(-2); });
    ASSERT_EQ(1u, failures.size());
    EXPECT_NE(std::string::npos, failures[0].find(CalledAt(callLine))) << failures[0];
}

TEST(CallerTrace, NestedHelpersNameEveryCall) {
    EXPECT_NONFATAL_FAILURE(ExpectBothPositive(1, -1), CalledAt(__LINE__));
    EXPECT_NONFATAL_FAILURE(ExpectBothPositive(1, -1), CalledAt(g_secondCallLine));
}

TEST(CallerTrace, PassingHelpersReportNothingAndTheTraceEndsWithTheHelper) {
    const std::vector<std::string> failures = FailuresOf([] {
        ExpectPositive(1);
        // Reported once ExpectPositive has returned and its trace is gone, so the message must
        // carry no call line.
        ADD_FAILURE() << "after the helper";
    });
    ASSERT_EQ(1u, failures.size()) << "the passing helper reported a failure";
    EXPECT_EQ(std::string::npos, failures[0].find("called here")) << failures[0];
}
