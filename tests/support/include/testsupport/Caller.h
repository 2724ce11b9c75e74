#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// Where a helper that checks was called from. As a helper's last parameter with the default
// `testsupport::Caller caller = {}`, it holds the file and line of each call, since GCC and
// Clang evaluate __builtin_FILE and __builtin_LINE in a default argument at the call site; a
// call names nothing. The helper begins with `const testsupport::CallerTrace trace(caller);`.
struct Caller {
    Caller(const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : file(file), line(line) {}
    const char* file;
    int line;
};

// While it lives, every failure reported on this thread also names the caller's file and line,
// as a SCOPED_TRACE written at the call would: a failure inside a helper points at the test
// line that called it.
class CallerTrace {
public:
    explicit CallerTrace(const Caller& caller) : m_trace(caller.file, caller.line, "called here") {}
    CallerTrace(const CallerTrace&) = delete;
    CallerTrace& operator=(const CallerTrace&) = delete;

private:
    ::testing::ScopedTrace m_trace;
};

}  // namespace testsupport
