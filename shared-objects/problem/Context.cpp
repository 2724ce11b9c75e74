#include "Context.h"

// Members are made in their order, so an exception of the event log's constructor finds
// only fully made members before it, which the language destroys again.
Context::Context() : m_eventLog(), m_progress() {}

Context::Context(Context& source) : m_eventLog(source.m_eventLog), m_progress(source.m_progress) {}

const Context& Context::operator=(Context& source) {
    if (this == &source) return *this;
    m_progress = source.m_progress;
    m_eventLog = source.m_eventLog;
    return *this;
}

// Members go in reverse order: the progress object, then the event log (which writes its file).
Context::~Context() = default;

EventLog& Context::eventLog() { return m_eventLog; }

EventLog& Context::eventLog(EventLog& eventLog) {
    m_eventLog = eventLog;
    return m_eventLog;
}

Progress& Context::progress() { return m_progress; }

Progress& Context::progress(const Progress& progress) {
    m_progress = progress;
    return m_progress;
}
