#pragma once

#include <windows.h>

#include <cstddef>

// A buffer for reading an event-log file whole (to hash it), taken from a spare that the
// process keeps between reads. A fresh block of a few hundred kilobytes comes from the system
// zeroed, page by page, which cost a measurable part of each write; the spare (one, the
// largest handed back so far, of 128 KB to 4 MB; smaller blocks come from the heap's pools
// quickly) is already mapped. Internal to Quillet; any thread, one user per object.
class EventLogScratch {
public:
    // At least `size` bytes, contents undefined. Raises CMemoryException* when there is no
    // memory for them.
    explicit EventLogScratch(size_t size);
    // Hands the buffer back as the spare (the larger of it and the spare is kept, within the
    // bounds above); otherwise frees it.
    ~EventLogScratch();
    EventLogScratch(const EventLogScratch&) = delete;
    EventLogScratch& operator=(const EventLogScratch&) = delete;

    BYTE* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    BYTE* m_data = nullptr;
    size_t m_size = 0;
};
