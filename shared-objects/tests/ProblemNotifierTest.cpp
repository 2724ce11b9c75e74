/*
 * Checks how a ProblemNotifier passes a state to its callback, what its copies carry over and how
 * its statement is stored, with no Problem involved. The Record callback appends what it receives
 * to the shared g_calls list. A test that counts calls therefore empties the list first, triggers
 * the notifier and then compares the list's size and entries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "AtomID.h"
#include "ProblemNotifier.h"
#include "afx/CException.h"

namespace {

// What one callback saw.
struct Call {
    AtomID* id;  // the reference it was given
    CString category;
    int number;
    PROBLEMSTATE state;
    void* data;
};

std::vector<Call> g_calls;

// Category and number are copied at once, because the notifier's identifier can change before the
// test compares them. The address is kept too, to show that the notifier passes its own identifier
// and not a temporary.
void Record(AtomID& id, PROBLEMSTATE state, void* data) {
    g_calls.push_back({&id, id.category(), id.number(), state, data});
}

// Throws a pointer, as MFC code does, so only a handler for the pointer type matches it, not one
// for a CException reference.
void Throw(AtomID&, PROBLEMSTATE, void*) { throw new CException(); }

}  // namespace

// Each notifyCaller makes exactly one call, with the notifier's own identifier as it is at
// that moment, the state as given (0 and repeats included) and the data pointer unchanged.
TEST(ProblemNotifier, NotifyCallsBackOncePerCallWithCurrentIdentifier) {
    int raiserData = 0;
    const struct {
        const char* label;
        const char* category;
        int number;
        PROBLEMSTATE state;
        void* data;
    } steps[] = {
        {"the state of a new problem", "Problem:", 3, PROBLEMSTATE_NEW, &raiserData},
        {"statement set", "Problem:", 3, PROBLEMSTATE_STATED, &raiserData},
        {"the same state again", "Problem:", 3, PROBLEMSTATE_STATED, &raiserData},
        {"a library state, new identifier", "Problem:", 9, PROBLEMSTATE_ACCEPTED, &raiserData},
        {"a value the model does not know", "Problem:", 9, static_cast<PROBLEMSTATE>(77),
         &raiserData},
        {"null data", "", -1, PROBLEMSTATE_STATED, nullptr},
    };
    g_calls.clear();
    ProblemNotifier notifier;
    notifier.problemCallback(&Record);
    size_t expectedCalls = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        AtomID id(s.category, s.number);
        notifier.problemID(id);
        EXPECT_EQ(s.data, notifier.data(s.data));
        notifier.notifyCaller(s.state);
        // Stops the test on a mismatch, since back() on an empty list is undefined.
        ASSERT_EQ(++expectedCalls, g_calls.size());
        const Call& call = g_calls.back();
        EXPECT_EQ(&notifier.problemID(), call.id);
        EXPECT_STREQ(s.category, call.category);
        EXPECT_EQ(s.number, call.number);
        EXPECT_EQ(s.state, call.state);
        EXPECT_EQ(s.data, call.data);
    }

    // With the callback removed, or never set as in fresh, notifyCaller must return without a
    // call, so the count stays at the 6 made by the steps.
    EXPECT_EQ(nullptr, notifier.problemCallback(nullptr));
    notifier.notifyCaller(PROBLEMSTATE_STATED);
    ProblemNotifier fresh;
    fresh.notifyCaller(PROBLEMSTATE_STATED);
    EXPECT_EQ(expectedCalls, g_calls.size());
}

TEST(ProblemNotifier, CopyCallsTheSameCallbackWithTheSameData) {
    int raiserData = 0;
    ProblemNotifier original;
    original.problemStatement("Printer is offline");
    AtomID id("Problem:", 4);
    original.problemID(id);
    original.problemCallback(&Record);
    original.data(&raiserData);

    ProblemNotifier copy(original);
    ProblemNotifier assigned;
    assigned = original;
    // The original changes only after both copies are taken. They must still give the old text,
    // number 4 and the old data pointer, so nothing may be shared with the original.
    original.problemStatement("changed");
    original.problemID().number(5);
    original.data(nullptr);

    for (ProblemNotifier* n : {&copy, &assigned}) {
        // Emptied for each notifier, so entry 0 is its own call.
        g_calls.clear();
        EXPECT_STREQ("Printer is offline", n->problemStatement());
        EXPECT_EQ(&Record, n->problemCallback());
        n->notifyCaller(PROBLEMSTATE_ACCEPTED);
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ(&n->problemID(), g_calls[0].id);
        EXPECT_EQ(4, g_calls[0].number);
        EXPECT_EQ(&raiserData, g_calls[0].data);
    }
}

TEST(ProblemNotifier, StatementAccessorsShareTheField) {
    ProblemNotifier notifier;
    EXPECT_STREQ("", notifier.problemStatement());
    // The setter returns the stored field itself, so the text appended through it below shows up
    // in the getter.
    CString& field = notifier.problemStatement("Disk is full");
    EXPECT_EQ(&field, &notifier.problemStatement());
    field += "!";
    EXPECT_STREQ("Disk is full!", notifier.problemStatement());
    // Null is accepted and stored as empty text.
    notifier.problemStatement(nullptr);
    EXPECT_STREQ("", notifier.problemStatement());
}

// The raiser's callback runs inside Quillet; its exception must stop there.
TEST(ProblemNotifier, ExceptionFromCallbackDoesNotLeaveNotifyCaller) {
    ProblemNotifier notifier;
    notifier.problemCallback(&Throw);
    EXPECT_NO_THROW(notifier.notifyCaller(PROBLEMSTATE_STATED));
}
