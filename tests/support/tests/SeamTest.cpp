// The one shape of the test seams: a Seam holds the real call or table, a ScopedOverride puts a
// replacement in place for a scope and what was in place before back, however the overrides
// nest and whichever way the seam is reached.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "mendwell/Seam.h"

namespace {

typedef int (*Answer)(int);

int Real(int x) { return x + 1; }
int Outer(int x) { return x * 10; }
int Inner(int x) { return -x; }

mendwell::Seam<Answer> g_answer{&Real};

struct Calls {
    Answer first;
    Answer second;
};
const Calls kRealCalls = {&Real, &Real};
mendwell::Seam<const Calls*> g_calls{&kRealCalls};

// The exchange function a module offers for a seam that lives inside it (as a DLL offers one
// for its own table): null stands for the real table.
const Calls* ExchangeCalls(const Calls* calls) noexcept {
    return g_calls.Exchange(calls ? calls : &kRealCalls);
}

}  // namespace

// Each row nests overrides of the function seam to a depth and checks, as they go one by one,
// that each going puts back the one that was in place when it came, down to the real call.
TEST(Seam, NestedOverridesPutBackWhatWasInPlaceOneByOne) {
    EXPECT_EQ(3, g_answer(2));
    {
        const mendwell::ScopedOverride<Answer> outer(g_answer, &Outer);
        EXPECT_EQ(20, g_answer(2));
        EXPECT_EQ(&Real, outer.previous());
        {
            const mendwell::ScopedOverride<Answer> inner(g_answer, &Inner);
            EXPECT_EQ(-2, g_answer(2));
            EXPECT_EQ(&Outer, inner.previous());
        }
        EXPECT_EQ(20, g_answer(2)) << "the inner override put back the real call, not the outer";
    }
    EXPECT_EQ(3, g_answer(2));
    EXPECT_EQ(&Real, g_answer.get());
}

// A table seam reached through the module's exchange function: the same nesting, and a
// replacement table built from the one in place keeps the other entries.
TEST(Seam, ATableReachedThroughItsExchangeFunctionNestsTheSameWay) {
    EXPECT_EQ(&kRealCalls, g_calls.get());
    Calls outerCalls = *g_calls.get();
    outerCalls.first = &Outer;
    {
        const mendwell::ScopedOverride<const Calls*> outer(&ExchangeCalls, &outerCalls);
        EXPECT_EQ(20, g_calls->first(2));
        EXPECT_EQ(3, g_calls->second(2));
        Calls innerCalls = *g_calls.get();
        innerCalls.second = &Inner;
        {
            const mendwell::ScopedOverride<const Calls*> inner(&ExchangeCalls, &innerCalls);
            EXPECT_EQ(20, g_calls->first(2));
            EXPECT_EQ(-2, g_calls->second(2));
        }
        EXPECT_EQ(&outerCalls, g_calls.get());
    }
    EXPECT_EQ(&kRealCalls, g_calls.get());
}

// A replacement may pass the call on to what was in place before it (counting calls, say).
int g_passedOn = 0;
const mendwell::ScopedOverride<Answer>* g_counting = nullptr;
int CountThenPassOn(int x) {
    ++g_passedOn;
    return g_counting->previous()(x);
}

TEST(Seam, AReplacementPassesTheCallOnToThePrevious) {
    const mendwell::ScopedOverride<Answer> outer(g_answer, &Outer);
    const mendwell::ScopedOverride<Answer> counting(g_answer, &CountThenPassOn);
    g_counting = &counting;
    EXPECT_EQ(50, g_answer(5));
    EXPECT_EQ(70, g_answer(7));
    EXPECT_EQ(2, g_passedOn);
    g_counting = nullptr;
}

// The replacement holds for every thread of the module, also one started while it is in place.
TEST(Seam, AnotherThreadSeesTheReplacementWhileItIsInPlace) {
    int seen = 0;
    {
        const mendwell::ScopedOverride<Answer> outer(g_answer, &Outer);
        std::thread other([&] { seen = g_answer(4); });
        other.join();
    }
    EXPECT_EQ(40, seen);
    std::thread after([&] { seen = g_answer(4); });
    after.join();
    EXPECT_EQ(5, seen);
}

// A table override that owns its copy: what the caller built it from may change or go, the
// table in place stays as it was made, with only the one entry replaced.
TEST(Seam, ATableOverrideKeepsItsOwnCopyWithOneEntryReplaced) {
    {
        Calls source = *g_calls.get();
        const mendwell::ScopedTableOverride<Calls> outer(
            g_calls, mendwell::WithEntry(source, &Calls::second, &Outer));
        source.first = &Inner;  // changes nothing in place
        EXPECT_EQ(3, g_calls->first(2));
        EXPECT_EQ(20, g_calls->second(2));
        EXPECT_EQ(&outer.table(), g_calls.get());
        {
            const mendwell::ScopedTableOverride<Calls> inner(
                &ExchangeCalls, mendwell::WithEntry(*g_calls.get(), &Calls::first, &Inner));
            EXPECT_EQ(-2, g_calls->first(2));
            EXPECT_EQ(20, g_calls->second(2));
        }
        EXPECT_EQ(&outer.table(), g_calls.get());
    }
    EXPECT_EQ(&kRealCalls, g_calls.get());
}
