#pragma once

#include <windows.h>

// Owns one Windows critical section: initialised at construction, deleted exactly once at
// destruction. Neither copied nor moved (threads may be waiting on its address).
class CriticalSection {
public:
    // Holds the section entered for the guard's lifetime.
    class Guard {
    public:
        explicit Guard(CriticalSection& section) : m_section(section) { m_section.Enter(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { m_section.Leave(); }

    private:
        CriticalSection& m_section;
    };

    CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection();

    void Enter();
    void Leave();

private:
    CRITICAL_SECTION m_section;
};
