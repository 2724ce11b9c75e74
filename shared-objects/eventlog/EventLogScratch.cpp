#include "EventLogScratch.h"

#include <mutex>
#include <new>

#include "afx/CException.h"

namespace {

// Blocks below this come from the heap's own pools quickly; above the other bound a spare
// would keep too much memory for the process's life.
const size_t kSmallestKept = 128 * 1024;
const size_t kLargestKept = 4 * 1024 * 1024;

std::mutex s_lock;
BYTE* s_spare = nullptr;  // kept for the process's life
size_t s_spareSize = 0;

}  // namespace

EventLogScratch::EventLogScratch(size_t size) {
    {
        std::lock_guard<std::mutex> hold(s_lock);
        if (s_spare && s_spareSize >= size) {
            m_data = s_spare;
            m_size = s_spareSize;
            s_spare = nullptr;
            s_spareSize = 0;
            return;
        }
    }
    m_data = new (std::nothrow) BYTE[size ? size : 1];
    if (!m_data) AfxThrowMemoryException();
    m_size = size;
}

EventLogScratch::~EventLogScratch() {
    BYTE* dropped = m_data;
    if (m_size >= kSmallestKept && m_size <= kLargestKept) {
        std::lock_guard<std::mutex> hold(s_lock);
        if (!s_spare || s_spareSize < m_size) {
            dropped = s_spare;
            s_spare = m_data;
            s_spareSize = m_size;
        }
    }
    delete[] dropped;
}
