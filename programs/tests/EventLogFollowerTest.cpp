// The follower's record matching, on readings given as keys: which records of a new reading
// of the event-log file are new, across additions, trims and replacements of the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogFollower.h"

namespace {

// Records "r<first>" to "r<last>", in order.
std::vector<std::string> Range(int first, int last) {
    std::vector<std::string> keys;
    for (int i = first; i <= last; ++i) keys.push_back("r" + std::to_string(i));
    return keys;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::vector<std::string> before, after;
    size_t seen;  // how many of `after`'s first records were seen before
    bool gap;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LogFollowerCases : public ::testing::TestWithParam<Case> {};

TEST_P(LogFollowerCases, FindsTheFirstNewRecord) {
    const Case& c = GetParam();
    LogFollower follower;
    follower.NextKeys(c.before);
    EXPECT_EQ(c.seen, follower.NextKeys(c.after));
    EXPECT_EQ(c.gap, follower.Gap());
}

const std::vector<std::string> kAB = {"a", "b"};

INSTANTIATE_TEST_SUITE_P(
    Readings, LogFollowerCases,
    ::testing::Values(
        Case{"nothing before, records now", {}, Range(1, 5), 0, false},
        Case{"unchanged", Range(1, 5), Range(1, 5), 5, false},
        Case{"one added", Range(1, 5), Range(1, 6), 5, false},
        Case{"filled to the threshold", Range(1, 300), Range(1, 1000), 300, false},
        // 1,000 held, one more written: the write kept the newest 300 (r702..r1001).
        Case{"trimmed by one addition", Range(1, 1000), Range(702, 1001), 299, false},
        // ... and 40 more writes since the trim.
        Case{"trimmed, then added to", Range(1, 1000), Range(702, 1041), 299, false},
        // 990 held, 20 added in one write: the newest 300 of 1,010 are r711..r1010.
        Case{"trim inside one write", Range(1, 990), Range(711, 1010), 280, false},
        // Read at 700, then 700 more in small writes: a trim at 1,001 left r702..r1001,
        // then r1002..r1400: all of the reading before is gone but for r702..r700 (none).
        Case{"trimmed past everything seen", Range(1, 700), Range(702, 1400), 0, true},
        Case{"emptied", Range(1, 50), {}, 0, false},
        Case{"emptied, then written", Range(1, 50), Range(900, 903), 0, true},
        Case{"after an empty reading", {}, {}, 0, false},
        // Exactly the newest 300 survive: the longest match is taken, never one beyond 300.
        Case{"only the newest 300 can survive", Range(1, 1000), Join(Range(701, 1000), Range(1001, 1001)), 300, false},
        // Identical records meeting at the seam count as seen (they cannot be told apart).
        Case{"copies at the seam", Join(Range(1, 998), {"x", "x"}), Join({"x", "x"}, {"y"}), 2, false},
        Case{"a reading that is not a tail", Range(1, 10), Join(Range(3, 5), Range(20, 21)), 0, true},
        Case{"shorter, unrelated", kAB, {"c"}, 0, true}));

TEST(LogFollower, FollowsAWriterThroughSeveralTrimsWithoutLossOrRepeat) {
    // The log's own rules on a list of keys: writes of 1 to 37 records, trimmed to the newest
    // 300 whenever more than 1,000 would be written; a reading after every few writes.
    std::vector<std::string> file;
    LogFollower follower;
    follower.NextKeys(file);
    std::vector<std::string> delivered;
    int next = 0;
    for (int write = 0; next < 5000; ++write) {
        const int add = 1 + (write * 7) % 37;
        for (int i = 0; i < add; ++i) file.push_back("r" + std::to_string(next++));
        if (file.size() > 1000) file.erase(file.begin(), file.end() - 300);
        if (write % 3 == 0) {
            const size_t first = follower.NextKeys(file);
            ASSERT_FALSE(follower.Gap()) << "write " << write;
            delivered.insert(delivered.end(), file.begin() + static_cast<std::ptrdiff_t>(first), file.end());
        }
    }
    const size_t first = follower.NextKeys(file);
    delivered.insert(delivered.end(), file.begin() + static_cast<std::ptrdiff_t>(first), file.end());
    ASSERT_EQ(static_cast<size_t>(next), delivered.size());
    for (int i = 0; i < next; ++i) ASSERT_EQ("r" + std::to_string(i), delivered[static_cast<size_t>(i)]);
}

}  // namespace
