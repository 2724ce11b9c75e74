// Edits that another program makes around a hand-over, the registry calls a hand-over costs,
// and event numbers that several keys read as: the engine on a fake clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "HandOverRecorder.h"
#include "RegistryFaults.h"
#include "Scheduler.h"
#include "SchedulerKeys.h"
#include "registry/RegistryCalls.h"
#include "registry/ScopedRegistryCalls.h"

namespace {

using schedtest::StoredDate;
using schedtest::StoredDword;
using schedtest::StoredEvent;
using schedtest::WriteStoredEvent;

const __time64_t k2023 = 1700000000;  // 2023-11-14 22:13:20 UTC

std::uint32_t U32(__time64_t t) { return static_cast<std::uint32_t>(t); }

std::string StoredText(const char* key, const char* value) {
    DWORD type = 0;
    std::vector<unsigned char> bytes;
    if (!schedtest::GetRaw(key, value, &type, &bytes)) return "(missing)";
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// Calls the test's function before every value read of the registry layer (the reads of
// Quillet and Tempora), then the real read: a test's edit lands before the engine's next
// look at a value. The test's own registry calls go to advapi32 directly.
class ScopedBeforeRead {
public:
    explicit ScopedBeforeRead(std::function<void()> before)
        : m_calls(WithHook()), m_replaced((s_before = std::move(before), m_calls)) {}
    ~ScopedBeforeRead() { s_before = nullptr; }
    ScopedBeforeRead(const ScopedBeforeRead&) = delete;
    ScopedBeforeRead& operator=(const ScopedBeforeRead&) = delete;

private:
    static LONG WINAPI Query(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) {
        if (s_before) s_before();
        return RegQueryValueExA(key, name, reserved, type, data, size);
    }
    static mendwell::registry::RegistryCalls WithHook() {
        mendwell::registry::RegistryCalls calls = mendwell::registry::SystemRegistryCalls();
        calls.queryValue = &Query;
        return calls;
    }
    static std::function<void()> s_before;

    mendwell::registry::RegistryCalls m_calls;
    mendwell::registry::ScopedRegistryCalls m_replaced;
};
std::function<void()> ScopedBeforeRead::s_before;

struct EngineRun {
    explicit EngineRun(__time64_t start) : clock(start), engine(&clock) {
        clock.WatchForSpin(engine.StopEvent());
        recorder.onHandOver = [this](const HandOverRecorder::HandOver& h) {
            handOvers.push_back(clock.now() - k2023);
            statements.push_back(h.statement);
            if (onHandOver) onHandOver();
        };
    }
    ~EngineRun() { EXPECT_FALSE(clock.spun) << "the engine spun without waiting"; }
    // Stops the engine at its first wait that would end after `offset`.
    void StopAfter(__time64_t offset) {
        clock.beforeWait = [this, offset](__time64_t end) {
            if (end > k2023 + offset) engine.RequestStop();
        };
    }

    FakeClock clock;
    Scheduler engine;
    HandOverRecorder recorder;
    std::vector<__time64_t> handOvers;  // relative to k2023
    std::vector<std::string> statements;
    std::function<void()> onHandOver;
};

// The engine hands event 1 over at +10 (period one hour) and writes it back; event 2 is due
// in a day. Another program edits event 1, edits event 2, or deletes event 1's key, at one of
// the steps of that first hand-over. Whatever the step, the registry ends up holding the
// edit (the run's own "Last Schedule Date" at most), and the engine acts on it.
TEST(HandOverEdit, AnEditAtAnyStepOfAHandOverWins) {
    enum Step { kBefore, kDuring, kBetween, kRightAfter };
    enum Edit { kSame, kOther, kDelete };
    struct Row {
        const char* name;
        Step step;
        int value;  // kBetween: the edit lands after this many values (1..5) were written
        Edit edit;
    };
    std::vector<Row> rows;
    const struct {
        Edit edit;
        const char* name;
    } edits[] = {{kSame, "the same event"}, {kOther, "another event"}, {kDelete, "a delete"}};
    for (const auto& e : edits) {
        rows.push_back({e.name, kBefore, 0, e.edit});
        rows.push_back({e.name, kDuring, 0, e.edit});
        for (int v = 1; v <= 5; ++v) rows.push_back({e.name, kBetween, v, e.edit});
        rows.push_back({e.name, kRightAfter, 0, e.edit});
    }
    const char* const stepNames[] = {"after the wait, before the hand-over", "during SolveProblem",
                                     "between the write-back's values",
                                     "right after the write-back's last value"};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", " + stepNames[row.step] +
                     (row.step == kBetween ? " (after " + std::to_string(row.value) + ")" : ""));
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        WriteStoredEvent("1", {"first", U32(k2023 + 10), 0, "problem 1", 3600, 0});
        WriteStoredEvent("2", {"second", U32(k2023 + 86400), 0, "problem 2", 3600, 0});
        bool edited = false;
        auto edit = [&] {
            if (edited) return;
            edited = true;
            if (row.edit == kSame)
                WriteStoredEvent("1", {"edited", U32(k2023 + 7200), 0, "edited 1", 3600, 0});
            if (row.edit == kOther)
                WriteStoredEvent("2", {"edited", U32(k2023 + 3000), 0, "edited 2", 3600, 0});
            if (row.edit == kDelete) schedtest::DeleteKey("1");
        };
        EngineRun run(k2023);
        run.StopAfter(row.edit == kSame ? 7200 : 3600);
        bool handingOver = false;
        int reads = 0;  // value reads since the hand-over began
        // The write-back reads each value just before it writes it, then reads all six back:
        // the read of value n + 1 follows the write of value n, the 7th follows the last.
        ScopedBeforeRead seam([&] {
            if (!handingOver) return;
            ++reads;
            if (row.step == kBetween && reads == row.value + 1) edit();
            if (row.step == kRightAfter && reads == 7) edit();
        });
        if (row.step == kBefore)
            run.clock.afterWait = [&] {
                if (run.clock.now() == k2023 + 10) edit();
            };
        run.onHandOver = [&] {
            if (row.step == kDuring) edit();
            handingOver = run.handOvers.size() == 1;
        };
        EXPECT_EQ(0, run.engine.InitScheduler());
        ASSERT_TRUE(edited) << "the seam was not reached";

        switch (row.edit) {
            case kSame: {
                // Moved to +7200 before the engine wrote the run back: it runs then, once.
                std::vector<__time64_t> times{10, 7200};
                std::vector<std::string> said{"problem 1", "edited 1"};
                if (row.step == kBefore) {
                    times = {7200};
                    said = {"edited 1"};
                }
                EXPECT_EQ(times, run.handOvers);
                EXPECT_EQ(said, run.statements);
                EXPECT_EQ("edited", StoredText("1", "Description"));
                EXPECT_EQ("edited 1", StoredText("1", "Problem"));
                EXPECT_EQ(U32(k2023 + 7200), StoredDate("1", "Last Schedule Date"));
                EXPECT_EQ(U32(k2023 + 7200 + 3600), StoredDate("1", "Next Schedule Date"));
                break;
            }
            case kOther:
                EXPECT_EQ((std::vector<__time64_t>{10, 3000}), run.handOvers);
                EXPECT_EQ((std::vector<std::string>{"problem 1", "edited 2"}), run.statements);
                EXPECT_EQ(U32(k2023 + 10 + 3600), StoredDate("1", "Next Schedule Date"));
                EXPECT_EQ(U32(k2023 + 10), StoredDate("1", "Last Schedule Date"));
                EXPECT_EQ(U32(k2023 + 3000 + 3600), StoredDate("2", "Next Schedule Date"));
                break;
            case kDelete:
                EXPECT_EQ(row.step == kBefore ? std::vector<__time64_t>{}
                                              : std::vector<__time64_t>{10},
                          run.handOvers);
                EXPECT_FALSE(schedtest::KeyExists("1")) << "the write-back made the key again";
                break;
        }
    }
}

// Without outside changes a hand-over makes the same registry calls whatever the number of
// events, and walks nothing.
TEST(HandOverEdit, AHandOverCostsTheSameRegistryCallsAtAnyScheduleSize) {
    std::vector<long> perHandOver;
    for (int others : {0, 10, 300}) {
        SCOPED_TRACE(others);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        for (int i = 0; i < others; ++i)
            WriteStoredEvent(std::to_string(100 + i).c_str(),
                             {"other", U32(k2023 + 86400 + i), 0, "later", 3600, 0});
        WriteStoredEvent("1", {"every second", U32(k2023 + 1), 0, "tick", 1, 0});
        RegistryFaults counting;
        EngineRun run(k2023);
        std::vector<long> totals, walks;
        run.onHandOver = [&] {
            long total = 0;
            for (int c = 0; c < RegistryFaults::kCalls; ++c)
                total += counting.calls(static_cast<RegistryFaults::Call>(c));
            totals.push_back(total);
            walks.push_back(counting.calls(RegistryFaults::kEnumKey));
            if (totals.size() == 4) run.engine.RequestStop();
        };
        EXPECT_EQ(0, run.engine.InitScheduler());
        ASSERT_EQ(4u, totals.size());
        EXPECT_EQ(totals[2] - totals[1], totals[3] - totals[2]);
        EXPECT_EQ(walks[1], walks[3]) << "a hand-over walked the schedule";
        perHandOver.push_back(totals[3] - totals[2]);
    }
    EXPECT_EQ(perHandOver[0], perHandOver[1]);
    EXPECT_EQ(perHandOver[0], perHandOver[2]);
    std::printf("registry calls per hand-over: %ld\n", perHandOver[0]);
}

// Keys that read as one number run as one event: the key named by the number in decimal, or
// the first in the registry's order. Event 0 is past due with a period of an hour.
TEST(HandOverEdit, EachEventNumberRunsOnce) {
    struct Row {
        const char* name;
        std::vector<std::string> complete;  // keys with all six values
        std::vector<std::string> partial;   // keys holding only a "Description"
        std::vector<__time64_t> handOvers;
        std::vector<std::string> statements;
    };
    std::vector<std::string> thousand;
    for (int i = 0; i < 1000; ++i) thousand.push_back("k" + std::to_string(1000 + i));
    const Row rows[] = {
        {"\"0\" beside a, b, c", {"0"}, {"a", "b", "c"}, {0, 3600}, {"from 0", "from 0"}},
        {"\"a\" alone", {"a"}, {}, {0, 3600}, {"from a", "from a"}},
        {"\"007\" beside \"7\"", {"007", "7"}, {}, {0, 3600}, {"from 7", "from 7"}},
        {"\"0\" beside 1,000 names that are not numbers", {"0"}, thousand, {0, 3600},
         {"from 0", "from 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        for (const std::string& key : row.complete)
            WriteStoredEvent(key.c_str(), {"d", U32(k2023 - 60), 0, "from " + key, 3600, 0});
        for (const std::string& key : row.partial)
            schedtest::SetRaw(key.c_str(), "Description", REG_SZ, {'x', 0});
        EngineRun run(k2023);
        run.StopAfter(3600);
        EXPECT_EQ(0, run.engine.InitScheduler());
        EXPECT_EQ(row.handOvers, run.handOvers);
        EXPECT_EQ(row.statements, run.statements);
        // The catch-up, one wait for +3600 and the stopped one: nothing ran in between.
        EXPECT_EQ(2u, run.clock.waits.size());
        // Written back to the key that won, and to no other.
        EXPECT_EQ(U32(k2023 + 3600 + 3600),
                  StoredDate(row.complete.back().c_str(), "Next Schedule Date"));
        if (row.complete[0] == "a") {
            EXPECT_FALSE(schedtest::KeyExists("0"));
        }
        if (row.complete[0] == "007") {
            EXPECT_EQ(U32(k2023 - 60), StoredDate("007", "Next Schedule Date"));
        }
    }
}

}  // namespace
