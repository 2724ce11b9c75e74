/*
 * Hands problems over through Remedian and checks the returned state together with what reaches
 * the observer or standard output. Observing routes hand-overs into a Collector, whose copies are
 * compared with the table row or worker thread that made them; StdoutCapture gathers the printed
 * lines, which a regular expression then takes apart. The observer is one setting for the whole
 * process, so each test installs what it needs and leaves none behind. Times are checked by
 * bracketing: clock readings taken before and after must enclose the reported one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProblemNotifier.h"
#include "Remedian.h"
#include "RemedianObserver.h"
#include "afx/CException.h"

namespace {

long long NowMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER steps;
    steps.LowPart = now.dwLowDateTime;
    steps.HighPart = now.dwHighDateTime;
    // Ticks of 100 ns become milliseconds since 1601, then the milliseconds from 1601 to 1970 come
    // off. This rounds down just as the reporter does, so the two clocks can be compared without a
    // tolerance.
    return static_cast<long long>(steps.QuadPart / 10000 - 11644473600000ULL);
}

// A copy of one hand-over as an observer saw it.
struct Seen {
    long long timeMs;
    unsigned long threadId;
    unsigned long observerThread;  // the thread the observer ran on
    std::string statement;
    PROBLEMPRIORITY priority;
    int hadNotifier;
};

// Only Observe takes the lock. The tests read `seen` without it, which holds as long as they do so
// on the thread that handed over or after joining the workers.
struct Collector {
    std::mutex lock;
    std::vector<Seen> seen;

    static void Observe(const RemedianHandOver* h, void* context) {
        auto* self = static_cast<Collector*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        // The statement is copied into a string because the pointer belongs to the caller, whose
        // text may be gone soon after the call returns.
        self->seen.push_back({h->timeMs, h->threadId, GetCurrentThreadId(), h->statement,
                              h->priority, h->hadNotifier});
    }
};

// Installs a collector for the test's span and removes it again.
class Observing {
public:
    Observing() { RemedianSetObserver(&Collector::Observe, &collector); }
    // Runs before the collector member is destroyed, so the library never holds a pointer to a
    // dead collector.
    ~Observing() { RemedianSetObserver(nullptr, nullptr); }
    Collector collector;
};

int g_notifierCalls = 0;
void CountNotification(AtomID&, PROBLEMSTATE, void*) { ++g_notifierCalls; }

// Sends the process's standard output (file descriptor 1) to a file until Finish().
class StdoutCapture {
public:
    StdoutCapture() : m_path("stdout-capture.txt") {
        // Text still buffered from before belongs to the real output; without this flush it would
        // end up in the capture file.
        std::fflush(stdout);
        m_saved = _dup(1);
        int fd = _open(m_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
        _dup2(fd, 1);
        // Descriptor 1 now refers to the file by itself, so the extra one can go.
        _close(fd);
    }
    // Gives standard output back even when a test leaves before Finish.
    ~StdoutCapture() { Restore(); }
    // The captured lines, without their line ends.
    std::vector<std::string> Finish() {
        // Must come before reading: it flushes the last lines into the file and closes the file's
        // last descriptor.
        Restore();
        std::ifstream in(m_path, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

private:
    void Restore() {
        // A negative value means already restored, which makes the destructor harmless after
        // Finish.
        if (m_saved < 0) return;
        std::fflush(stdout);
        _dup2(m_saved, 1);
        _close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved = -1;
};

// Turns the date and time in groups 1 to 7 of a printed line back into milliseconds since 1970.
// The line prints whole milliseconds, so nothing is lost on the way and the result compares
// directly with NowMs.
long long MsOf(const std::smatch& m) {
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(std::stoi(m[1]));
    t.wMonth = static_cast<WORD>(std::stoi(m[2]));
    t.wDay = static_cast<WORD>(std::stoi(m[3]));
    t.wHour = static_cast<WORD>(std::stoi(m[4]));
    t.wMinute = static_cast<WORD>(std::stoi(m[5]));
    t.wSecond = static_cast<WORD>(std::stoi(m[6]));
    t.wMilliseconds = static_cast<WORD>(std::stoi(m[7]));
    FILETIME f;
    SystemTimeToFileTime(&t, &f);
    ULARGE_INTEGER steps;
    steps.LowPart = f.dwLowDateTime;
    steps.HighPart = f.dwHighDateTime;
    return static_cast<long long>(steps.QuadPart / 10000 - 11644473600000ULL);
}

}  // namespace

// Each row is one hand-over; the observer sees it on the caller's thread before the call
// returns, with every field as given, and the notifier is never called or kept.
TEST(Remedian, RecordsEachHandOverAndReturnsADefinedState) {
    ProblemNotifier notifier;
    notifier.problemCallback(&CountNotification);
    // Null and empty statements are both recorded as empty text and rejected. Priority 9 shows
    // that a value without a name is passed on unchanged and does not affect the result.
    const struct {
        const char* label;
        const char* statement;
        PROBLEMPRIORITY priority;
        ProblemNotifier* notifier;
        const char* recorded;
        PROBLEMSTATE result;
    } cases[] = {
        {"an agent's hand-over", "Application is not responding", PROBLEMPRIORITY_NORMAL,
         nullptr, "Application is not responding", PROBLEMSTATE_ACCEPTED},
        {"with a notifier", "Disk is full", PROBLEMPRIORITY_HIGH, &notifier, "Disk is full",
         PROBLEMSTATE_ACCEPTED},
        {"empty statement", "", PROBLEMPRIORITY_NORMAL, nullptr, "", PROBLEMSTATE_REJECTED},
        {"null statement", nullptr, PROBLEMPRIORITY_LOW, nullptr, "", PROBLEMSTATE_REJECTED},
        {"priority outside the named ones", "x", static_cast<PROBLEMPRIORITY>(9), nullptr, "x",
         PROBLEMSTATE_ACCEPTED},
    };
    Observing observing;
    std::vector<Seen>& seen = observing.collector.seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The collector keeps the hand-overs of earlier rows, so each row checks for growth by
        // one, not for a fixed size.
        const size_t before = seen.size();
        const long long start = NowMs();
        PROBLEMSTATE result;
        {
            Remedian remedian;
            result = remedian.SolveProblem(c.statement, c.priority, c.notifier);
        }
        const long long end = NowMs();
        EXPECT_EQ(c.result, result);
        // Asserted, not just expected, because back() on an empty vector would be undefined.
        ASSERT_EQ(before + 1, seen.size());
        const Seen& s = seen.back();
        EXPECT_EQ(c.recorded, s.statement);
        EXPECT_EQ(c.priority, s.priority);
        EXPECT_EQ(c.notifier ? 1 : 0, s.hadNotifier);
        EXPECT_EQ(GetCurrentThreadId(), s.threadId);
        EXPECT_EQ(GetCurrentThreadId(), s.observerThread);
        EXPECT_LE(start, s.timeMs);
        EXPECT_GE(end, s.timeMs);
    }
    EXPECT_EQ(0, g_notifierCalls);
}

// The two agents may hand over at the same moment from their own threads: every call is
// reported exactly once, with its own thread and text.
TEST(Remedian, HandOversFromTwoThreadsAtOnceAreAllRecorded) {
    const int kCallsPerThread = 400;
    Observing observing;
    std::atomic<int> ready{0};
    // Each worker writes only its own slot, and the slots are read after both joins, so no lock is
    // needed.
    unsigned long workerIds[2] = {};
    auto work = [&](int worker) {
        workerIds[worker] = GetCurrentThreadId();
        ready.fetch_add(1);
        // Spins until both workers have arrived, so that their calls overlap instead of one thread
        // finishing before the other starts.
        while (ready.load() < 2) {
        }
        for (int i = 0; i < kCallsPerThread; ++i) {
            std::string text = "worker " + std::to_string(worker) + " call " + std::to_string(i);
            Remedian remedian;
            // The priority carries the worker's number, 0 as 1 and 1 as 2; the check below
            // subtracts 1 to find whose thread id and text to expect.
            remedian.SolveProblem(text.c_str(), static_cast<PROBLEMPRIORITY>(worker + 1),
                                  nullptr);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();

    const std::vector<Seen>& seen = observing.collector.seen;
    ASSERT_EQ(static_cast<size_t>(2 * kCallsPerThread), seen.size());
    std::set<std::string> texts;
    for (const Seen& s : seen) {
        int worker = s.priority - 1;
        ASSERT_TRUE(worker == 0 || worker == 1) << s.statement;
        EXPECT_EQ(workerIds[worker], s.threadId) << s.statement;
        EXPECT_EQ(s.threadId, s.observerThread) << s.statement;
        EXPECT_EQ(0u, s.statement.rfind("worker " + std::to_string(worker) + " call ", 0))
            << s.statement;
        texts.insert(s.statement);
    }
    // The texts differ by worker and call number, so equal sizes mean that none was reported
    // twice. With the total of 800 checked above, none is missing either.
    EXPECT_EQ(seen.size(), texts.size());
}

namespace {

// A class library exception that counts how often one of its kind was freed.
int g_freedThrown = 0;
class CountedException : public CException {
public:
    ~CountedException() override { ++g_freedThrown; }
};

enum class Thrown { kClassLibrary, kStandard, kOther };
// Picks what ThrowingObserver throws; set before the observer is installed.
Thrown g_throw = Thrown::kOther;

void ThrowingObserver(const RemedianHandOver*, void*) {
    switch (g_throw) {
        // Thrown by pointer, so whoever catches it has to free it. The other two are thrown by
        // value and leave the count at 0.
        case Thrown::kClassLibrary: throw new CountedException;
        case Thrown::kStandard: throw std::runtime_error("observer");
        case Thrown::kOther: throw 7;
    }
}

}  // namespace

// An observer's exception of any kind stays in the library: the hand-over returns its state,
// a class library exception is freed on the way, and the next hand-over is reported as ever.
TEST(Remedian, AnObserversExceptionIsDroppedAndFreed) {
    const struct {
        const char* label;
        Thrown thrown;
        int freed;
    } rows[] = {
        {"a class library exception, by pointer", Thrown::kClassLibrary, 1},
        {"a standard exception", Thrown::kStandard, 0},
        {"anything else", Thrown::kOther, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        g_freedThrown = 0;
        g_throw = row.thrown;
        RemedianSetObserver(&ThrowingObserver, nullptr);
        // Starts as the state not expected, so ACCEPTED can only have come from the call.
        PROBLEMSTATE state = PROBLEMSTATE_REJECTED;
        {
            Remedian remedian;
            state = remedian.SolveProblem("Disk is full", PROBLEMPRIORITY_NORMAL, nullptr);
        }
        EXPECT_EQ(PROBLEMSTATE_ACCEPTED, state);
        EXPECT_EQ(row.freed, g_freedThrown);
        // Replaces the throwing observer with a fresh collector, so exactly one entry is expected
        // in each row, and removes it when the row ends.
        Observing observing;
        Remedian remedian;
        EXPECT_EQ(PROBLEMSTATE_ACCEPTED, remedian.SolveProblem("next", PROBLEMPRIORITY_NORMAL, nullptr));
        ASSERT_EQ(1u, observing.collector.seen.size());
        EXPECT_EQ("next", observing.collector.seen[0].statement);
    }
}

// Without an observer (also after one was removed) each hand-over is one line on standard
// output, whatever its text holds.
TEST(Remedian, WithoutObserverPrintsOneLinePerHandOver) {
    // `quoted` is the expected text after escaping, itself escaped once more for C++: a tab is
    // printed as backslash and t, written here as two backslashes and t. In the control byte row
    // the space after \x7f matters, since the e of "end" would otherwise be read as another hex
    // digit.
    const struct {
        const char* label;
        const char* statement;
        PROBLEMPRIORITY priority;
        bool notifier;
        const char* quoted;
    } cases[] = {
        {"plain text", "Disk is full", PROBLEMPRIORITY_NORMAL, false, "\"Disk is full\""},
        {"line breaks, tab, quote and backslash", "two\r\nlines\t\"C:\\x\"",
         PROBLEMPRIORITY_HIGH, true, "\"two\\r\\nlines\\t\\\"C:\\\\x\\\"\""},
        {"other control bytes", "\x01\x1f\x7f end", PROBLEMPRIORITY_LOW, false,
         "\"\\x01\\x1F\\x7F end\""},
        {"null statement", nullptr, PROBLEMPRIORITY_NORMAL, false, "\"\""},
    };
    // Installed and removed at once: it must stay empty, and the null observer must bring the
    // printing back.
    Collector removed;
    RemedianSetObserver(&Collector::Observe, &removed);
    RemedianSetObserver(nullptr, nullptr);

    ProblemNotifier notifier;
    const long long start = NowMs();
    StdoutCapture capture;
    for (const auto& c : cases) {
        Remedian remedian;
        remedian.SolveProblem(c.statement, c.priority, c.notifier ? &notifier : nullptr);
    }
    // Ends the capture before the first assertion, since a failure message also goes to standard
    // output and would land in the file.
    std::vector<std::string> lines = capture.Finish();
    const long long end = NowMs();

    EXPECT_TRUE(removed.seen.empty());
    // One line per case also keeps lines[i] and cases[i] in step for the loop below; a raw line
    // break in a statement would raise the count.
    ASSERT_EQ(sizeof cases / sizeof cases[0], lines.size());
    // Groups 1 to 7 hold the time, 8 the thread, 9 the priority, 10 the notifier word and 11 the
    // quoted statement. regex_match needs the whole line to fit, so stray text before or after
    // fails too.
    const std::regex format(
        "Remedian: hand-over at (\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3}) "
        "UTC, thread (\\d+), priority (\\d+), (no|with) notifier: (.*)");
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_LE(start, MsOf(m));
        EXPECT_GE(end, MsOf(m));
        EXPECT_EQ(std::to_string(GetCurrentThreadId()), m[8].str());
        EXPECT_EQ(std::to_string(static_cast<int>(cases[i].priority)), m[9].str());
        EXPECT_EQ(cases[i].notifier ? "with" : "no", m[10].str());
        EXPECT_EQ(cases[i].quoted, m[11].str());
    }
}
