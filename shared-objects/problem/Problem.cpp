#include "Problem.h"

#include "TextCopy.h"

namespace {

const char kCategory[] = "Problem:";

}  // namespace

// Constant-initialised: 1000 before any code of the library runs.
std::atomic<int> Problem::s_myCounter{1000};

int Problem::NextNumber() { return s_myCounter.fetch_add(1) + 1; }

Problem::Problem()
    : AtomID(kCategory, NextNumber()), m_notifier(nullptr), m_state(PROBLEMSTATE_NEW) {
    state(PROBLEMSTATE_NEW);  // a change to 0 is never announced: nothing is called
}

Problem::Problem(Problem& source)
    : AtomID(source),
      m_notifier(nullptr),
      m_currentQuestion(source.m_currentQuestion),
      m_currentAction(source.m_currentAction),
      m_context(source.m_context),
      m_state(PROBLEMSTATE_NEW) {
    m_notifier = source.m_notifier;
    problemStatement(source.m_problemStatement);
    state(source.m_state);
}

const Problem& Problem::operator=(Problem& source) {
    if (this == &source) return *this;
    AtomID::operator=(source);
    m_notifier = source.m_notifier;
    problemStatement(source.m_problemStatement);
    state(source.m_state);
    m_currentQuestion = source.m_currentQuestion;
    m_currentAction = source.m_currentAction;
    m_context = source.m_context;
    return *this;
}

// Members go in reverse order: context, action, question, statement, then the identifier.
Problem::~Problem() = default;

ProblemNotifier* Problem::notifier() const { return m_notifier; }

ProblemNotifier* Problem::notifier(ProblemNotifier* notifier) { return m_notifier = notifier; }

CString& Problem::problemStatement() { return m_problemStatement; }

CString& Problem::problemStatement(const char* statement) {
    TextCopy::Assign(m_problemStatement, statement);
    // The announcement of state 1 carries the identifier the notifier held before this call;
    // the notifier learns the new statement and this problem's identifier only afterwards.
    state(PROBLEMSTATE_STATED);
    if (m_notifier) {
        m_notifier->problemStatement(m_problemStatement);
        m_notifier->problemID(*this);
    }
    return m_problemStatement;
}

Question& Problem::currentQuestion() { return m_currentQuestion; }

Question& Problem::currentQuestion(Question& question) {
    m_currentQuestion = question;
    return m_currentQuestion;
}

Action& Problem::currentAction() { return m_currentAction; }

Action& Problem::currentAction(Action& action) {
    m_currentAction = action;
    return m_currentAction;
}

Context& Problem::context() { return m_context; }

Context& Problem::context(Context& context) {
    m_context = context;
    return m_context;
}

PROBLEMSTATE Problem::state() const { return m_state; }

PROBLEMSTATE Problem::state(PROBLEMSTATE state) {
    const bool announced = state != m_state && state != PROBLEMSTATE_NEW;
    m_state = state;
    if (announced && m_notifier) m_notifier->notifyCaller(state);
    return m_state;
}
