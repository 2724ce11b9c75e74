/*
 * Fixes the behaviour of the problem model: default values, accessors, copying, and above all
 * which states a Problem announces and in what order. The state tests give a Problem a
 * ProblemNotifier, usually with a Recorder behind it, change the problem and compare the recorded
 * calls with an expected list. Setting a statement moves the problem to state 1 before the
 * notifier's own statement and identifier are refreshed, and the sequences seen on copying and
 * assignment follow from that. Where the setup itself announces states, the recorder is emptied
 * before the step under test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Action.h"
#include "Problem.h"
#include "ProblemTestSupport.h"
#include "Question.h"

using problemtest::ProblemTest;
using problemtest::Raise;
using problemtest::Recorder;

TEST_F(ProblemTest, DefaultsOfEveryKind) {
    Atom atom;
    EXPECT_STREQ("", atom.category());
    EXPECT_EQ(-1, atom.number());
    EXPECT_EQ(1, atom.IsEmpty());
    Atom named("Custom:", 12);
    EXPECT_STREQ("Custom:", named.category());
    EXPECT_EQ(12, named.number());
    // A null category is accepted and reads back as empty text.
    Atom unnamed(nullptr, 3);
    EXPECT_STREQ("", unnamed.category());
    for (Atom* a : {&atom, &named, &unnamed}) {
        EXPECT_STREQ("", a->description());
        EXPECT_STREQ("", a->result());
        EXPECT_EQ(nullptr, a->moreInfo());
    }

    Action action;
    EXPECT_STREQ("Action:", action.category());
    EXPECT_EQ(-1, action.number());
    // Number -1 alone does not make an atom empty. This Action holds -1 and gives 0, while the
    // plain Atom above, which has no category either, gives 1.
    EXPECT_EQ(0, action.IsEmpty());
    EXPECT_EQ(ACTIONMODE_DEFAULT, action.mode());
    EXPECT_EQ(0, static_cast<int>(action.mode()));

    Question question;
    EXPECT_STREQ("Question:", question.category());
    EXPECT_EQ(-1, question.number());
    EXPECT_EQ(0, question.IsEmpty());
    // Unlike an action, whose mode starts at 0, a question starts in mode 1.
    EXPECT_EQ(1, static_cast<int>(question.mode()));
    EXPECT_EQ(0, static_cast<int>(question.style()));
    EXPECT_EQ(0, question.responseList().GetCount());

    Problem problem;
    EXPECT_EQ(nullptr, problem.notifier());
    EXPECT_STREQ("", problem.problemStatement());
    EXPECT_EQ(PROBLEMSTATE_NEW, problem.state());
    EXPECT_STREQ("Question:", problem.currentQuestion().category());
    EXPECT_EQ(1, static_cast<int>(problem.currentQuestion().mode()));
    EXPECT_STREQ("Action:", problem.currentAction().category());
    EXPECT_EQ(0, problem.context().eventLog().GetEventList().GetCount());
    // The location is the one set up by the fixture before the test body runs, so a Problem made
    // in the body picks it up. A Problem built earlier, for instance as a fixture member, would
    // not.
    EXPECT_STREQ(logPath.c_str(), problem.context().eventLog().EventLogLocation());
}

TEST_F(ProblemTest, AccessorsGiveTheFieldsAndStoreAnyModeValue) {
    Action action;
    CString text("checked the cable");
    // The setter returns the stored field and not a copy, so the "!" appended through the
    // reference must appear in the getter.
    CString& description = action.description(text);
    EXPECT_EQ(&description, &action.description());
    description += "!";
    EXPECT_STREQ("checked the cable!", action.description());
    CString& result = action.result(CString("fixed"));
    EXPECT_EQ(&result, &action.result());
    EXPECT_STREQ("fixed", action.result());

    // The last two values are the ends of a 32-bit int, 2147483647 and -2147483648. Each value
    // must come back as given, so the setters may neither reject nor clamp a mode outside the
    // named ones.
    const int values[] = {0, 1, -1, 7, 0x7FFFFFFF, static_cast<int>(0x80000000u)};
    Question question;
    for (int v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(v, static_cast<int>(action.mode(static_cast<ACTIONMODE>(v))));
        EXPECT_EQ(v, static_cast<int>(action.mode()));
        EXPECT_EQ(v, static_cast<int>(question.mode(static_cast<QUESTIONMODE>(v))));
        EXPECT_EQ(v, static_cast<int>(question.mode()));
        EXPECT_EQ(v, static_cast<int>(question.style(static_cast<QUESTIONSTYLE>(v))));
        EXPECT_EQ(v, static_cast<int>(question.style()));
    }

    Problem problem;
    ProblemNotifier notifier;
    EXPECT_EQ(&notifier, problem.notifier(&notifier));
    EXPECT_EQ(&notifier, problem.notifier());
    EXPECT_EQ(nullptr, problem.notifier(nullptr));
    question.description(CString("Is the printer on?"));
    // The returned reference is the problem's own question, not the argument, so later changes to
    // the local question do not reach the problem.
    Question& heldQuestion = problem.currentQuestion(question);
    EXPECT_EQ(&heldQuestion, &problem.currentQuestion());
    EXPECT_STREQ("Is the printer on?", problem.currentQuestion().description());
    Action& heldAction = problem.currentAction(action);
    EXPECT_EQ(&heldAction, &problem.currentAction());
    EXPECT_STREQ("fixed", problem.currentAction().result());
    Context& heldContext = problem.context();
    // The argument is the very context the problem holds, so the setter must cope with assigning
    // an object to itself.
    EXPECT_EQ(&heldContext, &problem.context(heldContext));
    Progress progress;
    EXPECT_EQ(&problem.context().progress(), &problem.context().progress(progress));
}

// ---------------------------------------------------------------------------------------
// Announcements of the state

TEST_F(ProblemTest, StateSetterAnnouncesOnlyNewNonZeroStates) {
    // kNone leaves the problem without a notifier, and kWithoutCallback gives it one that has
    // nothing to call. In both cases the new state must still be stored, only without an
    // announcement.
    enum Notify { kNone, kWithoutCallback, kWithCallback };
    const struct {
        const char* label;
        Notify notify;
        PROBLEMSTATE held;
        PROBLEMSTATE next;
        size_t calls;
    } cases[] = {
        {"the state already held", kWithCallback, PROBLEMSTATE_STATED, PROBLEMSTATE_STATED, 0},
        {"back to 0", kWithCallback, PROBLEMSTATE_ACCEPTED, PROBLEMSTATE_NEW, 0},
        {"0 while 0", kWithCallback, PROBLEMSTATE_NEW, PROBLEMSTATE_NEW, 0},
        {"0 to 1", kWithCallback, PROBLEMSTATE_NEW, PROBLEMSTATE_STATED, 1},
        {"1 to 2", kWithCallback, PROBLEMSTATE_STATED, PROBLEMSTATE_ACCEPTED, 1},
        {"a value the model does not know", kWithCallback, PROBLEMSTATE_ACCEPTED,
         static_cast<PROBLEMSTATE>(-5), 1},
        {"no notifier", kNone, PROBLEMSTATE_NEW, PROBLEMSTATE_STATED, 0},
        {"a notifier without callback", kWithoutCallback, PROBLEMSTATE_NEW, PROBLEMSTATE_ACCEPTED,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Problem problem;
        problem.state(c.held);  // no notifier yet: nothing to tell
        ProblemNotifier notifier;
        AtomID raiser("Raiser:", 7);
        notifier.problemID(raiser);
        Recorder recorder;
        if (c.notify == kWithCallback) recorder.Attach(notifier);
        if (c.notify != kNone) problem.notifier(&notifier);

        EXPECT_EQ(c.next, problem.state(c.next));
        EXPECT_EQ(c.next, problem.state());
        // Stops this test before calls[0] is read when the count is wrong.
        ASSERT_EQ(c.calls, recorder.calls.size());
        if (c.calls == 1) {
            EXPECT_EQ(c.next, recorder.calls[0].state);
            EXPECT_EQ(&recorder, recorder.calls[0].data);
            EXPECT_STREQ("Raiser:", recorder.calls[0].category);
            EXPECT_EQ(7, recorder.calls[0].number);
        }
        // The setter does not touch the notifier's statement or identifier.
        EXPECT_EQ(7, notifier.problemID().number());
        // Only the statement setter refreshes these two, so the notifier still shows "Raiser:" 7
        // and empty text after a plain state change.
        EXPECT_STREQ("", notifier.problemStatement());
    }
}

namespace {

// A callback that moves the problem (its data) on to state 2 when told of state 1.
void AcceptWhenStated(AtomID&, PROBLEMSTATE state, void* data) {
    // The comparison also ends the recursion: setting state 2 here calls this function again with
    // 2, and that inner call does nothing.
    if (state == PROBLEMSTATE_STATED) static_cast<Problem*>(data)->state(PROBLEMSTATE_ACCEPTED);
}

}  // namespace

// The setter stores 1 and announces it, the callback moves the problem to 2 during that call, and
// the outer setter must then return 2. So the state has to be stored before the callback runs and
// read again afterwards. Returning the argument would give 1, and storing it late would overwrite
// the 2.
TEST_F(ProblemTest, StateSetterReturnsTheStateHeldAfterTheCallback) {
    Problem problem;
    ProblemNotifier notifier;
    notifier.problemCallback(&AcceptWhenStated);
    // The callback casts its data to Problem*, so the data must be exactly this pointer.
    notifier.data(&problem);
    problem.notifier(&notifier);
    EXPECT_EQ(PROBLEMSTATE_ACCEPTED, problem.state(PROBLEMSTATE_STATED));
}

// During the announcement the notifier still holds "Raiser:" 7, and it takes the problem's
// identifier only afterwards. A callback that needs the problem's number cannot count on finding
// it in this first call.
TEST_F(ProblemTest, StatementAnnouncesStateOneWithTheOldIdentifierThenRefreshesTheNotifier) {
    Problem problem;
    ProblemNotifier notifier;
    notifier.problemStatement("earlier text");
    AtomID raiser("Raiser:", 7);
    notifier.problemID(raiser);
    Recorder recorder(notifier);
    problem.notifier(&notifier);

    CString& field = problem.problemStatement("Printer is offline");
    EXPECT_EQ(&field, &problem.problemStatement());
    EXPECT_STREQ("Printer is offline", problem.problemStatement());
    EXPECT_EQ(PROBLEMSTATE_STATED, problem.state());
    ASSERT_EQ(1u, recorder.calls.size());
    EXPECT_EQ(PROBLEMSTATE_STATED, recorder.calls[0].state);
    EXPECT_STREQ("Raiser:", recorder.calls[0].category);  // not yet the problem's
    EXPECT_EQ(7, recorder.calls[0].number);
    EXPECT_STREQ("Printer is offline", notifier.problemStatement());
    EXPECT_STREQ("Problem:", notifier.problemID().category());
    EXPECT_EQ(problem.number(), notifier.problemID().number());

    // Already in state 1: nothing is called, but the notifier is refreshed again.
    notifier.problemID(raiser);
    problem.problemStatement("Printer is out of paper");
    EXPECT_EQ(1u, recorder.calls.size());
    EXPECT_STREQ("Printer is out of paper", notifier.problemStatement());
    EXPECT_EQ(problem.number(), notifier.problemID().number());

    // From another state, state 1 is announced again.
    problem.state(PROBLEMSTATE_ACCEPTED);
    // A null statement is stored as empty text and still counts as a statement, so it brings the
    // problem from state 2 back to 1.
    problem.problemStatement(nullptr);
    EXPECT_STREQ("", problem.problemStatement());
    EXPECT_STREQ("", notifier.problemStatement());
    // The first statement gives 1, the second nothing, the state setter 2 and the null statement 1
    // again.
    EXPECT_EQ((std::vector<int>{1, 2, 1}), recorder.States());
}

// A missing notifier drops the announcement and the refresh, but not the change of state.
TEST_F(ProblemTest, StatementWithoutNotifierStillSetsStateOne) {
    Problem problem;
    problem.problemStatement("Disk is full");
    EXPECT_EQ(PROBLEMSTATE_STATED, problem.state());
    EXPECT_STREQ("Disk is full", problem.problemStatement());
}

// The getter hands out a plain reference, so writing through it bypasses the setter: the state
// stays 0, no call is made and the notifier keeps its empty text and number -1. Code that wants
// the raiser told must use the setter.
TEST_F(ProblemTest, ChangingTheStatementThroughItsReferenceChangesNothingElse) {
    Problem problem;
    ProblemNotifier notifier;
    Recorder recorder(notifier);
    problem.notifier(&notifier);
    problem.problemStatement() = "edited in place";
    EXPECT_STREQ("edited in place", problem.problemStatement());
    EXPECT_EQ(PROBLEMSTATE_NEW, problem.state());
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_STREQ("", notifier.problemStatement());
    EXPECT_EQ(-1, notifier.problemID().number());
}

// ---------------------------------------------------------------------------------------
// Copying problems

TEST_F(ProblemTest, CopyAnnouncesStateOneThenTheSourcesStateToTheSharedNotifier) {
    // The announcements equal those of giving a new problem a statement and then the source's
    // state. The statement gives 1. A source state of 2 or 40 is announced after it, a source
    // state of 1 is already held, and 0 is stored silently.
    const struct {
        const char* label;
        PROBLEMSTATE sourceState;
        std::vector<int> announced;
    } cases[] = {
        {"source in state 0", PROBLEMSTATE_NEW, {1}},
        {"source in state 1", PROBLEMSTATE_STATED, {1}},
        {"source in state 2", PROBLEMSTATE_ACCEPTED, {1, 2}},
        {"source in a state of the library's own", static_cast<PROBLEMSTATE>(40), {1, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Problem source;
        ProblemNotifier notifier;
        Recorder recorder(notifier);
        Raise(source, notifier, "Network is down", c.sourceState);
        source.currentQuestion().description(CString("Is the cable in?"));
        source.currentQuestion().responseList().AddTail(CString("yes"));
        source.currentAction().mode(static_cast<ACTIONMODE>(3));
        // Raise has announced states of its own, which would otherwise be counted with those of
        // the copy.
        recorder.calls.clear();
        AtomID raiser("Raiser:", 9);
        // Raise left the source's own identifier in the notifier. Putting a foreign one there
        // makes the order visible: the first call must still see 9, and the refresh then replaces
        // it.
        notifier.problemID(raiser);

        Problem copy(source);
        EXPECT_EQ(c.announced, recorder.States());
        for (const auto& call : recorder.calls) EXPECT_EQ(&recorder, call.data);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(9, recorder.calls[0].number);  // state 1 goes out before the refresh
        EXPECT_EQ(&notifier, copy.notifier());
        EXPECT_EQ(source.number(), copy.number());
        EXPECT_STREQ("Network is down", copy.problemStatement());
        EXPECT_EQ(c.sourceState, copy.state());
        EXPECT_EQ(source.number(), notifier.problemID().number());
        EXPECT_STREQ("Network is down", notifier.problemStatement());
        EXPECT_STREQ("Is the cable in?", copy.currentQuestion().description());
        // The question's text is copied, but the "yes" added to the source's response list is not.
        EXPECT_EQ(0, copy.currentQuestion().responseList().GetCount());
        EXPECT_EQ(3, static_cast<int>(copy.currentAction().mode()));
        EXPECT_EQ(c.sourceState, source.state());  // the source is not changed
    }
}

// The copy must end in the source's state and not stay in the state 1 that taking over a statement
// brings.
TEST_F(ProblemTest, CopyWithoutNotifierTakesStatementAndState) {
    Problem source;
    source.problemStatement("Disk is full");
    source.state(PROBLEMSTATE_REJECTED);
    Problem copy(source);
    EXPECT_EQ(nullptr, copy.notifier());
    EXPECT_STREQ("Disk is full", copy.problemStatement());
    EXPECT_EQ(PROBLEMSTATE_REJECTED, copy.state());
}

TEST_F(ProblemTest, AssignmentAnnouncesStateOneUnlessHeldThenTheSourcesState) {
    // The statement is taken first and announces 1 unless the target is already in state 1; the
    // source's state follows. With both problems in state 2 the list is therefore 1, 2, because
    // the statement first takes the target out of state 2. A target in 1 with a source in 0
    // announces nothing, since 0 is stored silently.
    const struct {
        const char* label;
        PROBLEMSTATE targetState;
        PROBLEMSTATE sourceState;
        std::vector<int> announced;
    } cases[] = {
        {"new target, stated source", PROBLEMSTATE_NEW, PROBLEMSTATE_STATED, {1}},
        {"new target, accepted source", PROBLEMSTATE_NEW, PROBLEMSTATE_ACCEPTED, {1, 2}},
        {"stated target, accepted source", PROBLEMSTATE_STATED, PROBLEMSTATE_ACCEPTED, {2}},
        {"stated target, source back at 0", PROBLEMSTATE_STATED, PROBLEMSTATE_NEW, {}},
        {"accepted target, accepted source", PROBLEMSTATE_ACCEPTED, PROBLEMSTATE_ACCEPTED,
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Problem source;
        ProblemNotifier notifier;
        Recorder recorder(notifier);
        Raise(source, notifier, "Network is down", c.sourceState);
        source.currentQuestion().mode(static_cast<QUESTIONMODE>(4));
        Problem target;
        target.state(c.targetState);  // no notifier: nothing announced
        target.currentQuestion().responseList().AddTail(CString("kept"));
        recorder.calls.clear();

        // The target has no notifier until now, so the expected 1 can only be announced if the
        // assignment takes over the source's notifier before the statement.
        const Problem& result = (target = source);
        EXPECT_EQ(&target, &result);
        EXPECT_EQ(c.announced, recorder.States());
        EXPECT_EQ(source.number(), target.number());
        EXPECT_EQ(&notifier, target.notifier());
        EXPECT_STREQ("Network is down", target.problemStatement());
        EXPECT_EQ(c.sourceState, target.state());
        EXPECT_EQ(4, static_cast<int>(target.currentQuestion().mode()));
        // The source has no responses here, so the one left is the target's own "kept".
        EXPECT_EQ(1, target.currentQuestion().responseList().GetCount());
    }
}

// Without a check for the same object, state 2 would be lost: taking the statement would announce
// 1 and move the problem to it, and the source's state read after that would be 1 as well.
TEST_F(ProblemTest, AssigningAProblemToItselfChangesAndAnnouncesNothing) {
    Problem problem;
    ProblemNotifier notifier;
    Recorder recorder(notifier);
    Raise(problem, notifier, "Network is down", PROBLEMSTATE_ACCEPTED);
    recorder.calls.clear();
    // The reference keeps the statement below from being written as a plain problem = problem,
    // which some compilers warn about.
    Problem& same = problem;
    problem = same;
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(PROBLEMSTATE_ACCEPTED, problem.state());
    EXPECT_STREQ("Network is down", problem.problemStatement());
}

// A problem only points to its notifier and does not own it. Several tests here declare the
// Problem first, so its notifier is destroyed before it; the problem's destructor must therefore
// not reach through that pointer.
TEST_F(ProblemTest, DestroyingAProblemLeavesItsNotifierAlone) {
    ProblemNotifier notifier;
    Recorder recorder(notifier);
    {
        Problem problem;
        problem.notifier(&notifier);
        problem.problemStatement("Printer is offline");
    }
    // Still a working notifier of the raiser's.
    EXPECT_STREQ("Printer is offline", notifier.problemStatement());
    notifier.notifyCaller(PROBLEMSTATE_ACCEPTED);
    EXPECT_EQ((std::vector<int>{1, 2}), recorder.States());
}

// ---------------------------------------------------------------------------------------
// Copying questions and actions

TEST_F(ProblemTest, QuestionCopiesStartWithoutResponsesAndAssignmentKeepsTheTargets) {
    Question source;
    source.number(5);
    source.description(CString("Is the printer on?"));
    source.result(CString("no"));
    source.mode(static_cast<QUESTIONMODE>(2));
    source.style(static_cast<QUESTIONSTYLE>(3));
    source.responseList().AddTail(CString("yes"));
    source.responseList().AddTail(CString("no"));

    Question copy(source);
    EXPECT_EQ(0, copy.responseList().GetCount());

    Question assigned;
    assigned.responseList().AddTail(CString("kept"));
    const Question& result = (assigned = source);
    EXPECT_EQ(&assigned, &result);
    // GetHead needs a list that is not empty, so a wrong count ends the test here.
    ASSERT_EQ(1, assigned.responseList().GetCount());
    EXPECT_STREQ("kept", assigned.responseList().GetHead());

    // A problem's question is assigned the same way.
    Problem problem;
    problem.currentQuestion().responseList().AddTail(CString("held"));
    // The setter assigns into the question the problem already has instead of replacing the
    // object, so "held" stays in its list.
    problem.currentQuestion(source);
    ASSERT_EQ(1, problem.currentQuestion().responseList().GetCount());
    EXPECT_STREQ("held", problem.currentQuestion().responseList().GetHead());

    // Copy construction, assignment and the problem's setter must all carry the same fields; only
    // the response list is left out.
    for (Question* q : {&copy, &assigned, &problem.currentQuestion()}) {
        EXPECT_STREQ("Question:", q->category());
        EXPECT_EQ(5, q->number());
        EXPECT_STREQ("Is the printer on?", q->description());
        EXPECT_STREQ("no", q->result());
        EXPECT_EQ(2, static_cast<int>(q->mode()));
        EXPECT_EQ(3, static_cast<int>(q->style()));
    }
    EXPECT_EQ(2, source.responseList().GetCount());  // the source keeps its own
}

TEST_F(ProblemTest, ActionCopiesCarryTheAtomPartAndTheMode) {
    // Every field gets a value other than its default, the category included, so a copy that fell
    // back to "Action:" or mode 0 would be noticed.
    Action source;
    source.category(CString("Fix:"));
    source.number(8);
    source.description(CString("restart the spooler"));
    source.result(CString("done"));
    source.mode(static_cast<ACTIONMODE>(6));
    Action copy(source);
    Action assigned;
    const Action& result = (assigned = source);
    EXPECT_EQ(&assigned, &result);
    // The source changes before the comparison, so copies that shared text or mode with it would
    // fail.
    source.description(CString("changed"));
    source.mode(static_cast<ACTIONMODE>(1));
    for (Action* a : {&copy, &assigned}) {
        EXPECT_STREQ("Fix:", a->category());
        EXPECT_EQ(8, a->number());
        EXPECT_STREQ("restart the spooler", a->description());
        EXPECT_STREQ("done", a->result());
        EXPECT_EQ(6, static_cast<int>(a->mode()));
    }
}
