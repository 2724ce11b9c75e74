#include "Context.h"

#include "QuilletModule.h"

namespace {

const char kDebugLogTitle[] = "Pocketsage (Problem.Context - Debugging Log)";
const long kDebugLogHeight = 100;

}  // namespace

// Members are made in their order, so an exception of the event log's constructor finds
// only fully made members before it (the debug log), which the language destroys again.
Context::Context()
    : m_debugLog(QuilletModule::Instance(), kDebugLogTitle, nullptr, kDebugLogHeight),
      m_eventLog(),
      m_progress() {}

Context::Context(Context& source)
    : m_debugLog(source.m_debugLog), m_eventLog(source.m_eventLog), m_progress(source.m_progress) {}

const Context& Context::operator=(Context& source) {
    if (this == &source) return *this;
    m_debugLog = source.m_debugLog;
    m_progress = source.m_progress;
    m_eventLog = source.m_eventLog;
    return *this;
}

// Members go in reverse order: the progress object, the event log (which writes its file),
// then the debug log.
Context::~Context() = default;

DebugLog& Context::debugLog() { return m_debugLog; }

DebugLog& Context::debugLog(const DebugLog& debugLog) {
    m_debugLog = debugLog;
    return m_debugLog;
}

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
