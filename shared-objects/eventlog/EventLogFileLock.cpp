#include "EventLogFileLock.h"

#include "EventLogPaths.h"
#include "EventLogPendingFiles.h"

#include <mutex>
#include <set>

mendwell::Seam<EventLogFileLock::PauseFunction> EventLogFileLock::s_pause{&::Sleep};

namespace {

using EventLogPaths::CallPathFunction;
using EventLogPaths::FullPath;
using EventLogPaths::Widen;

// The full path with long names for every component that exists: the file itself when it
// exists, else its folder, and then the file's name as given.
std::wstring CanonicalPath(const char* path) {
    std::wstring wide = Widen(path);
    std::wstring full = FullPath(wide);
    if (full.empty()) full = wide;
    std::wstring longName = CallPathFunction(&GetLongPathNameW, full);
    if (!longName.empty()) return longName;
    const size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == 0) return full;
    std::wstring folder = CallPathFunction(&GetLongPathNameW, full.substr(0, slash));
    return folder.empty() ? full : folder + full.substr(slash);
}

// The files whose last wait ran out, by name: their holder is still presumed to hold them.
class StalledLocks {
public:
    bool Contains(const std::wstring& name) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_names.count(name) != 0;
    }
    void Set(const std::wstring& name, bool stalled) {
        try {
            std::lock_guard<std::mutex> hold(m_lock);
            if (stalled) {
                m_names.insert(name);
            } else {
                m_names.erase(name);
            }
        } catch (...) {
            // Only memory for the name can fail: the next wait is then a full one.
        }
    }

private:
    std::mutex m_lock;
    std::set<std::wstring> m_names;
};

StalledLocks& Stalled() {
    static StalledLocks s_stalled;
    return s_stalled;
}

// Far beyond any data, so that locking the log file itself never hinders its readers.
const DWORD kLockOffsetHigh = 0x7FFFFFF0;

bool TryLock(HANDLE file) {
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

HANDLE OpenForLock(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace


namespace {

// Names already worked out, by full path: finding the long name of every component reads
// each folder on the way and costs milliseconds, and a log asks for its file's name at every
// read and write. A fixed table that takes no memory from the heap (paths longer than its
// room are worked out each time). A file's name could change only if an 8.3 name it was
// asked by came to mean another file.
class KnownNames {
public:
    bool Find(const std::wstring& full, std::wstring& name) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const Entry& entry : m_entries) {
            if (entry.full[0] != L'\0' && full.compare(entry.full) == 0) {
                name.assign(entry.name);
                return true;
            }
        }
        return false;
    }
    void Add(const std::wstring& full, const std::wstring& name) {
        if (full.size() >= kRoom || name.size() >= kNameRoom) return;
        std::lock_guard<std::mutex> hold(m_lock);
        Entry& entry = m_entries[m_next];
        m_next = (m_next + 1) % kEntries;
        full.copy(entry.full, full.size());
        entry.full[full.size()] = L'\0';
        name.copy(entry.name, name.size());
        entry.name[name.size()] = L'\0';
    }

private:
    enum { kEntries = 16, kRoom = MAX_PATH + 1, kNameRoom = 40 };
    struct Entry {
        wchar_t full[kRoom];
        wchar_t name[kNameRoom];
    };
    std::mutex m_lock;
    Entry m_entries[kEntries] = {};
    size_t m_next = 0;
};

KnownNames& Known() {
    static KnownNames s_known;
    return s_known;
}

std::wstring NameOf(const char* path) {
    std::wstring canonical = CanonicalPath(path ? path : "");
    for (wchar_t& c : canonical) {
        if (c == L'/') c = L'\\';
    }
    // Windows compares file names without regard to case, by the upper-case letters.
    if (!canonical.empty()) CharUpperBuffW(&canonical[0], static_cast<DWORD>(canonical.size()));
    // FNV-1a over the UTF-16 units: short, valid in a file or object name, the same in every
    // process.
    unsigned long long hash = 1469598103934665603ULL;
    for (wchar_t c : canonical) {
        hash ^= static_cast<unsigned short>(c);
        hash *= 1099511628211ULL;
    }
    wchar_t digits[17];
    for (int i = 15; i >= 0; --i) {
        digits[i] = L"0123456789ABCDEF"[hash & 0xF];
        hash >>= 4;
    }
    digits[16] = L'\0';
    return std::wstring(L"Mendwell.EventLog.") + digits;
}

}  // namespace

std::wstring EventLogFileLock::NameFor(const char* path) {
    const std::wstring full = FullPath(Widen(path ? path : ""));
    std::wstring name;
    if (!full.empty() && Known().Find(full, name)) return name;
    name = NameOf(path);
    if (!full.empty()) Known().Add(full, name);
    return name;
}


bool EventLogFileLock::SameFile(const char* a, const char* b) { return NameFor(a) == NameFor(b); }

std::string EventLogFileLock::CompanionPath(const char* path) { return std::string(path ? path : "") + ".lock"; }

EventLogFileLock::EventLogFileLock(const char* path, DWORD waitMs) {
    const std::string logPath = path ? path : "";
    std::wstring name;
    try {
        name = NameFor(logPath.c_str());
    } catch (...) {
        // No memory for the name: no memory of a stalled holder either.
    }
    const std::string companion = CompanionPath(logPath.c_str());
    if (companion.size() < MAX_PATH) {
        m_file.reset(OpenForLock(companion, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
        m_beside = static_cast<bool>(m_file);
        if (!m_file) {
            m_error = GetLastError();
            // Read access only, so that the log's own opens (which let others read) still
            // work beside it.
            m_file.reset(OpenForLock(logPath, GENERIC_READ, OPEN_EXISTING));
        }
    } else {
        m_error = ERROR_FILENAME_EXCED_RANGE;
    }
    if (!m_file && !name.empty()) {
        // Neither beside the log nor the log itself (no file yet, and its folder takes no
        // companion, or the companion's name would be too long): the user's own companion.
        const std::string kept = EventLogPendingFiles::KeptFolder(true);
        if (!kept.empty()) m_file.reset(OpenForLock(kept + std::string(name.begin(), name.end()) + ".lock",
                                                     GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
    }
    if (!m_file) return;  // m_error says why the companion beside the log could not be had
    const DWORD probe = kProbeMs;
    const DWORD bound = !name.empty() && Stalled().Contains(name) && waitMs > probe ? probe : waitMs;
    DWORD waited = 0;
    // Short pauses: a holder keeps the lock for a few milliseconds, and a waiter that slept
    // through the moment it became free would cost every writer of the file that much.
    for (DWORD pause = 1;; pause = pause < 2 ? pause * 2 : 2) {
        if (TryLock(m_file.get())) {
            m_held = true;
            m_error = ERROR_SUCCESS;
            if (!name.empty()) Stalled().Set(name, false);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            m_error = error;
            m_file.reset();
            return;
        }
        if (waited >= bound) break;
        const DWORD step = pause < bound - waited ? pause : bound - waited;
        s_pause(step);
        waited += step;
    }
    m_error = ERROR_TIMEOUT;
    m_file.reset();
    if (!name.empty()) Stalled().Set(name, true);
}

EventLogFileLock::~EventLogFileLock() {
    if (m_held) {
        OVERLAPPED at = {};
        at.OffsetHigh = kLockOffsetHigh;
        UnlockFileEx(m_file.get(), 0, 1, 0, &at);
    }
}
