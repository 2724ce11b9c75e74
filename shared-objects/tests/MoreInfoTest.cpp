/*
 * Checks that atoms sharing a MoreInfo object delete it exactly once, when the last holder lets
 * go. Infos hands out objects that report their own deletion, and the table of cases moves them
 * between atoms by copying, assigning and calling moreInfo(p). After each case has run and its
 * local atoms are gone, the number of deletions must equal the number of objects made. Replacing
 * an object through moreInfo(p) does not delete it, so such a case may have to delete it itself. A
 * final test repeats the sharing on several threads at once.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Action.h"
#include "MoreInfo.h"
#include "Problem.h"
#include "ProblemTestSupport.h"
#include "Question.h"
#include "testsupport/Caller.h"

using problemtest::ProblemTest;

namespace {

// kObjects follows the last name, so it equals the number of objects and sizes the arrays below. A
// new object goes before it, and the "XYZ" label text must grow too.
enum { X, Y, Z, kObjects };

// The extra-information objects of one case - X, Y and Z, each made at most once - and how
// often each has been deleted. Deleting one twice shows as a count of 2 (or as a crash).
class Infos {
public:
    MoreInfo* Make(int which) {
        ++m_made[which];
        return new Counting(*this, which);
    }
    int Deleted(int which) const { return m_deleted[which].load(); }
    // Every object made has been deleted exactly once.
    void ExpectAllDeletedOnce(testsupport::Caller caller = {}) const {
        const testsupport::CallerTrace trace(caller);
        // An object the case did not make has both counts at 0 and passes, so one check serves
        // cases using one, two or three objects.
        for (int i = 0; i < kObjects; ++i)
            EXPECT_EQ(m_made[i], Deleted(i)) << "object " << "XYZ"[i];
    }

private:
    class Counting : public MoreInfo {
    public:
        Counting(Infos& infos, int which) : m_infos(infos), m_which(which) {}
        // Runs when a holder deletes the object through a MoreInfo pointer. It writes into the
        // Infos, which must therefore outlive every object it made.
        ~Counting() override { ++m_infos.m_deleted[m_which]; }

    private:
        Infos& m_infos;
        int m_which;
    };

    std::array<int, kObjects> m_made{};
    // Atomic because the thread test may delete on any thread. m_made can stay plain, since Make
    // is called only on the test's own thread.
    std::array<std::atomic<int>, kObjects> m_deleted{};
};

}  // namespace

// Each case ends with every object deleted exactly once: by the last atom that held it, or by
// the case itself where an object went back to its caller.
TEST_F(ProblemTest, EachMoreInfoIsDeletedOnceByItsLastHolder) {
    const struct {
        const char* label;
        std::function<void(Infos&)> run;
    } cases[] = {
        {"an atom deletes what it holds when destroyed",
         [](Infos& in) {
             Atom a;
             a.moreInfo(in.Make(X));
         }},
        {"a copy shares; the source goes first",
         [](Infos& in) {
             auto a = std::make_unique<Atom>();
             a->moreInfo(in.Make(X));
             Atom b(*a);
             EXPECT_EQ(a->moreInfo(), b.moreInfo());
             a.reset();
             EXPECT_EQ(0, in.Deleted(X));
         }},
        {"a copy shares; the copy goes first",
         [](Infos& in) {
             Atom a;
             a.moreInfo(in.Make(X));
             { Atom b(a); }
             EXPECT_EQ(0, in.Deleted(X));
         }},
        {"assignment shares the source's and deletes the target's own",
         [](Infos& in) {
             Atom a;
             a.moreInfo(in.Make(X));
             Atom b;
             b.moreInfo(in.Make(Y));
             const Atom& result = (b = a);
             EXPECT_EQ(&b, &result);
             EXPECT_EQ(1, in.Deleted(Y));
             EXPECT_EQ(a.moreInfo(), b.moreInfo());
         }},
        {"assignment leaves the target's earlier object to its other holders",
         [](Infos& in) {
             auto a = std::make_unique<Atom>();
             a->moreInfo(in.Make(X));
             Atom c(*a);
             Atom d;
             d.moreInfo(in.Make(Y));
             // X now has `a` as its one holder, and Y is shared by c and d. Dropping c's share
             // must not delete X, while the reset that follows must.
             c = d;
             EXPECT_EQ(0, in.Deleted(X));
             a.reset();  // x's last holder
             EXPECT_EQ(1, in.Deleted(X));
         }},
        {"assigning between holders of one object, or to itself, keeps it",
         [](Infos& in) {
             Atom a;
             a.moreInfo(in.Make(X));
             Atom b(a);
             b = a;
             a = b;
             // A second name for `a` makes the next line a self-assignment without writing it as
             // one.
             Atom& same = a;
             a = same;
             EXPECT_EQ(0, in.Deleted(X));
         }},
        {"moreInfo(p) does not delete the earlier object; alone, it is the caller's again",
         [](Infos& in) {
             MoreInfo* x = in.Make(X);
             {
                 Atom a;
                 a.moreInfo(x);
                 MoreInfo* y = in.Make(Y);
                 EXPECT_EQ(y, a.moreInfo(y));
                 EXPECT_EQ(y, a.moreInfo());
                 EXPECT_EQ(0, in.Deleted(X));
             }
             EXPECT_EQ(0, in.Deleted(X));
             EXPECT_EQ(1, in.Deleted(Y));
             // Replacing X left it without a holder, so the atom's destructor deleted Y alone.
             // Without this delete, X would end with a count of 0 instead of 1.
             delete x;
         }},
        {"moreInfo(p) on a shared atom: copies keep the earlier object, the atom holds p alone",
         [](Infos& in) {
             auto a = std::make_unique<Atom>();
             a->moreInfo(in.Make(X));
             Atom b(*a);
             a->moreInfo(in.Make(Y));
             EXPECT_NE(a->moreInfo(), b.moreInfo());
             Atom c(*a);  // shares y, not x
             // After this X is held by b and Y by c, one holder each, so neither may be deleted
             // yet.
             a.reset();
             EXPECT_EQ(0, in.Deleted(X));
             EXPECT_EQ(0, in.Deleted(Y));
             c = b;  // c was y's last holder
             EXPECT_EQ(1, in.Deleted(Y));
             EXPECT_EQ(0, in.Deleted(X));
         }},
        {"moreInfo with the object already held changes nothing",
         [](Infos& in) {
             auto a = std::make_unique<Atom>();
             a->moreInfo(in.Make(X));
             Atom b(*a);
             // If this were treated as taking a new object that `a` holds alone, the reset below
             // would delete X under b, and b would later delete it again.
             a->moreInfo(a->moreInfo());
             a.reset();
             EXPECT_EQ(0, in.Deleted(X));  // b still holds it
         }},
        {"moreInfo(null) gives the object back and holds nothing",
         [](Infos& in) {
             MoreInfo* x = in.Make(X);
             {
                 Atom a;
                 a.moreInfo(x);
                 EXPECT_EQ(nullptr, a.moreInfo(nullptr));
                 EXPECT_EQ(nullptr, a.moreInfo());
             }
             EXPECT_EQ(0, in.Deleted(X));
             delete x;
         }},
        {"questions, actions and problems share through copies, assignment and accessors",
         [](Infos& in) {
             Question q;
             q.moreInfo(in.Make(X));
             Action act;
             act.moreInfo(in.Make(Y));
             {
                 Problem p;
                 p.currentQuestion(q);
                 p.currentAction(act);
                 // The accessor returns the problem's own action, so this changes p and not `act`,
                 // from which it was copied.
                 p.currentAction().moreInfo(in.Make(Z));  // y stays with `act` alone
                 Problem copy(p);
                 Problem assigned;
                 assigned = copy;
                 Question q2(q);
                 Action a2;
                 a2 = act;
                 // The object has passed from q to p, then to `copy`, then to `assigned`, and must
                 // still be the same one and not a duplicate.
                 EXPECT_EQ(q.moreInfo(), assigned.currentQuestion().moreInfo());
                 EXPECT_EQ(p.currentAction().moreInfo(), assigned.currentAction().moreInfo());
             }
             EXPECT_EQ(1, in.Deleted(Z));  // its three holders are gone
             EXPECT_EQ(0, in.Deleted(X));
             EXPECT_EQ(0, in.Deleted(Y));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Infos infos;
        c.run(infos);
        // By now `run` has returned and its local atoms are destroyed, so a count of 0 means a
        // leak and 2 a double delete.
        infos.ExpectAllDeletedOnce();
    }
}

// Copies of one atom made, assigned and destroyed on several threads at once: the object is
// deleted exactly once, after its last holder has gone, whichever thread that is.
TEST(MoreInfoThreads, CopiesOnSeveralThreadsDeleteTheObjectOnce) {
    const int kThreads = 8;
    const int kRounds = 2000;
    for (bool originalOutlivesThreads : {true, false}) {
        SCOPED_TRACE(originalOutlivesThreads ? "the original goes last" : "a thread goes last");
        Infos infos;
        auto original = std::make_unique<Atom>();
        original->moreInfo(infos.Make(X));
        std::vector<std::unique_ptr<Atom>> seeds;
        // Each thread gets an atom of its own to copy from, so no Atom is used by two threads.
        // What they contend for is the shared bookkeeping of the one object.
        for (int t = 0; t < kThreads; ++t) seeds.emplace_back(new Atom(*original));
        if (!originalOutlivesThreads) original.reset();

        // A manual-reset event that starts unset: one SetEvent releases all waiting threads
        // together, which makes their copies overlap more.
        HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(nullptr, start);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop goes on changing it. The rest can be
            // captured by reference, as the threads are joined before those variables go away.
            threads.emplace_back([&, t] {
                std::unique_ptr<Atom> seed = std::move(seeds[t]);
                WaitForSingleObject(start, INFINITE);
                for (int i = 0; i < kRounds; ++i) {
                    // Each round adds three holders and drops them again, which over 8 threads and
                    // 2000 rounds makes 48000 shares taken and released.
                    Atom copy(*seed);
                    Atom other;
                    other = copy;
                    Atom third(other);
                }
                seed.reset();
            });
        }
        SetEvent(start);
        for (auto& thread : threads) thread.join();
        CloseHandle(start);

        // Read after the joins, when all seeds are gone: either the original still holds the
        // object, or the last thread to finish has deleted it. In the second case the reset below
        // does nothing, as the original is already null.
        EXPECT_EQ(originalOutlivesThreads ? 0 : 1, infos.Deleted(X));
        original.reset();
        infos.ExpectAllDeletedOnce();
    }
}
