/*
 * Keeps a problem's statement and identifier for a client and passes state changes on to its
 * callback. Problem fills in both and calls notifyCaller; the callback receives the stored
 * identifier, the new state and the client's data pointer, while the statement has to be read from
 * here.
 */
#include "ProblemNotifier.h"

#include "TextCopy.h"
#include "mendwell/Boundary.h"

ProblemNotifier::ProblemNotifier() : m_problemCallback(nullptr), m_data(nullptr) {}

ProblemNotifier::ProblemNotifier(ProblemNotifier& source)
    : m_problemID(source.m_problemID),
      m_problemCallback(source.m_problemCallback),
      m_data(source.m_data) {
    // Assign does not throw on a failed copy: the statement then stays empty and the other members
    // are still taken over.
    TextCopy::Assign(m_problemStatement, source.m_problemStatement);
}

const ProblemNotifier& ProblemNotifier::operator=(ProblemNotifier& source) {
    if (this == &source) return *this;
    TextCopy::Assign(m_problemStatement, source.m_problemStatement);
    m_problemID = source.m_problemID;
    m_problemCallback = source.m_problemCallback;
    m_data = source.m_data;
    return *this;
}

ProblemNotifier::~ProblemNotifier() = default;

CString& ProblemNotifier::problemStatement() { return m_problemStatement; }

CString& ProblemNotifier::problemStatement(const char* statement) {
    TextCopy::Assign(m_problemStatement, statement);
    return m_problemStatement;
}

AtomID& ProblemNotifier::problemID() { return m_problemID; }

// Keeps its own copy, so callbacks see the identifier last set here, even if the problem's has
// changed since.
AtomID& ProblemNotifier::problemID(AtomID& problemID) {
    m_problemID = problemID;
    return m_problemID;
}

ProblemCallback ProblemNotifier::problemCallback() const { return m_problemCallback; }

ProblemCallback ProblemNotifier::problemCallback(ProblemCallback callback) {
    return m_problemCallback = callback;
}

void* ProblemNotifier::data() const { return m_data; }

// The pointer is only kept and handed to the callback, never freed here.
void* ProblemNotifier::data(void* data) { return m_data = data; }

void ProblemNotifier::notifyCaller(PROBLEMSTATE state) {
    if (!m_problemCallback) return;
    // The raiser's callback broke its contract if it throws; its exception must not leave
    // Quillet.
    mendwell::GuardVoid([&] { m_problemCallback(m_problemID, state, m_data); });
}
