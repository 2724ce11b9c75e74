#pragma once

#include <windows.h>

namespace mendwell {

// Owns one critical section: initialised at construction, deleted exactly once at destruction.
// Neither copied nor moved (threads may be waiting on its address).
class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { ::DeleteCriticalSection(&m_section); }

    void Enter() noexcept { ::EnterCriticalSection(&m_section); }
    void Leave() noexcept { ::LeaveCriticalSection(&m_section); }
    CRITICAL_SECTION* native() noexcept { return &m_section; }

private:
    CRITICAL_SECTION m_section;
};

// Holds a critical section entered for the guard's lifetime (entered once, left once).
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) noexcept : m_section(section.native()) {
        ::EnterCriticalSection(m_section);
    }
    explicit CriticalSectionGuard(CRITICAL_SECTION* section) noexcept : m_section(section) {
        ::EnterCriticalSection(m_section);
    }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;
    ~CriticalSectionGuard() { ::LeaveCriticalSection(m_section); }

private:
    CRITICAL_SECTION* m_section;
};

// Holds an SRW lock exclusively for the guard's lifetime.
class ExclusiveSrwGuard {
public:
    explicit ExclusiveSrwGuard(SRWLOCK* lock) noexcept : m_lock(lock) { ::AcquireSRWLockExclusive(m_lock); }
    ExclusiveSrwGuard(const ExclusiveSrwGuard&) = delete;
    ExclusiveSrwGuard& operator=(const ExclusiveSrwGuard&) = delete;
    ~ExclusiveSrwGuard() { ::ReleaseSRWLockExclusive(m_lock); }

private:
    SRWLOCK* m_lock;
};

// Holds an SRW lock shared for the guard's lifetime.
class SharedSrwGuard {
public:
    explicit SharedSrwGuard(SRWLOCK* lock) noexcept : m_lock(lock) { ::AcquireSRWLockShared(m_lock); }
    SharedSrwGuard(const SharedSrwGuard&) = delete;
    SharedSrwGuard& operator=(const SharedSrwGuard&) = delete;
    ~SharedSrwGuard() { ::ReleaseSRWLockShared(m_lock); }

private:
    SRWLOCK* m_lock;
};

// Holds a mutex (a kernel handle the caller owns) after a successful wait, and releases it once.
// A wait that ends with WAIT_ABANDONED also owns the mutex: the previous owner died holding it.
class MutexGuard {
public:
    MutexGuard(HANDLE mutex, DWORD timeoutMs) noexcept : m_mutex(mutex) {
        const DWORD r = mutex ? ::WaitForSingleObject(mutex, timeoutMs) : WAIT_FAILED;
        m_held = (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    ~MutexGuard() {
        if (m_held) ::ReleaseMutex(m_mutex);
    }
    bool held() const noexcept { return m_held; }

private:
    HANDLE m_mutex;
    bool m_held = false;
};

}  // namespace mendwell
