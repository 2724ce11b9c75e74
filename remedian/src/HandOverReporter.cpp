/*
 * Sends a hand-over to the installed observer or, without one, to standard output as a single
 * line. One lock covers the observer, its context and the whole delivery, so lines from two
 * threads do not mix and no other thread can swap the observer during a call. NowMs and FormatLine
 * do opposite halves of one time conversion: the first turns a FILETIME into milliseconds since
 * 1970, the second turns such a value back into a UTC date.
 */
#include "HandOverReporter.h"

#include <windows.h>

#include <cstdio>
#include "mendwell/FileTimes.h"

namespace {

// FILETIME counts 100 ns steps from 1601-01-01; this many lie before 1970-01-01.
const long long kFileTimeAt1970 = mendwell::kFileTimeTicksAt1970;
const long long kFileTimeStepsPerMs = 10000;

// The statement as one line: quoted, with backslash, quote and control bytes escaped.
void AppendQuoted(std::string& line, const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    line += '"';
    // Read as unsigned: where char is signed, a byte from 0x80 up would be negative, pass the test
    // for control bytes and index kHex out of range.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        switch (*p) {
            case '\\': line += "\\\\"; break;
            case '"': line += "\\\""; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            case '\t': line += "\\t"; break;
            default:
                if (*p < 0x20 || *p == 0x7F) {
                    line += "\\x";
                    // High half first, then low: byte 0x1F gives 1 and F, so \x1F.
                    line += kHex[*p >> 4];
                    line += kHex[*p & 0xF];
                } else {
                    line += static_cast<char>(*p);
                }
        }
    }
    line += '"';
}

}  // namespace

HandOverReporter& HandOverReporter::Instance() {
    static HandOverReporter s_reporter;
    return s_reporter;
}

void HandOverReporter::Observe(RemedianObserver observer, void* context) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_observer = observer;
    m_context = context;
}

void HandOverReporter::Note(const std::string& text) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_observer) return;  // the host that watches says what it needs
    const std::string line = "Remedian: " + text + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void HandOverReporter::Report(const RemedianHandOver& handOver) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_observer) {
        // The lock stays held during the call, so an observer must not wait for another thread
        // that is itself reporting.
        m_observer(&handOver, m_context);
        return;
    }
    const std::string line = FormatLine(handOver);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::string HandOverReporter::FormatLine(const RemedianHandOver& handOver) {
    ULARGE_INTEGER steps;
    steps.QuadPart =
        static_cast<ULONGLONG>(handOver.timeMs * kFileTimeStepsPerMs + kFileTimeAt1970);
    FILETIME fileTime;
    fileTime.dwLowDateTime = steps.LowPart;
    fileTime.dwHighDateTime = steps.HighPart;
    SYSTEMTIME t = {};
    FileTimeToSystemTime(&fileTime, &t);

    char head[160];
    std::snprintf(head, sizeof head,
                  "Remedian: hand-over at %04u-%02u-%02u %02u:%02u:%02u.%03u UTC, thread %lu, "
                  "priority %d, %s: ",
                  t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                  handOver.threadId, static_cast<int>(handOver.priority),
                  handOver.hadNotifier ? "with notifier" : "no notifier");
    // The statement is appended outside the fixed buffer, so its length is not limited by it.
    std::string line = head;
    AppendQuoted(line, handOver.statement ? handOver.statement : "");
    line += '\n';
    return line;
}

long long HandOverReporter::NowMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER steps;
    steps.LowPart = now.dwLowDateTime;
    steps.HighPart = now.dwHighDateTime;
    // The division drops what is left below a whole millisecond.
    return (static_cast<long long>(steps.QuadPart) - kFileTimeAt1970) / kFileTimeStepsPerMs;
}
