#include "EventLogFileState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "EventLogFileLock.h"
#include "afx/CException.h"

namespace {

// Any change of the file's bytes is what must be seen, not an attacker's: 64-bit FNV-1a over
// 8-byte words, the tail byte by byte.
class Hasher {
public:
    void Add(const BYTE* bytes, size_t count) {
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            unsigned long long word;
            memcpy(&word, bytes + i, 8);
            Mix(word);
        }
        for (; i < count; ++i) Mix(bytes[i]);
    }
    unsigned long long Result() const { return m_hash ^ (m_hash >> 29); }

private:
    void Mix(unsigned long long value) {
        m_hash ^= value;
        m_hash *= 1099511628211ULL;
        m_hash ^= m_hash >> 32;
    }
    unsigned long long m_hash = 1469598103934665603ULL;
};

}  // namespace

EventLogFileState::Contents EventLogFileState::Measure(CFile& file, ULONGLONG length) {
    Contents contents;
    contents.length = length;
    if (length == 0) return contents;
    Hasher hasher;
    file.SeekToBegin();
    const UINT kChunk = 65536;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kChunk]);
    if (!buffer) AfxThrowMemoryException();
    ULONGLONG left = length;
    while (left > 0) {
        const UINT want = left < kChunk ? static_cast<UINT>(left) : kChunk;
        const UINT got = file.Read(buffer.get(), want);
        hasher.Add(buffer.get(), got);
        left -= got;
        if (got < want) break;  // shorter than said: the hash still differs
    }
    contents.hash = hasher.Result();
    return contents;
}

void EventLogFileState::Clear() {
    m_known.clear();
    m_fileRecords.clear();
    m_contentsKnown = false;
    m_clearPending = true;
}

void EventLogFileState::Relocate(const CString& path) {
    // Cheap test first; otherwise the one test of file identity the lock's name uses.
    if (lstrcmpA(m_path, path) == 0 || (!m_path.IsEmpty() && EventLogFileLock::SameFile(m_path, path))) {
        m_path = path;
        return;
    }
    m_path = path;
    m_known.clear();
    m_fileRecords.clear();
    m_contentsKnown = false;
}

void EventLogFileState::ForgetContents() {
    m_fileRecords.clear();
    m_contentsKnown = false;
}

void EventLogFileState::KnowAllButNotTheFile(EventObject_List& list, const CString& path) {
    std::vector<EventObject*> known;
    try {
        known.reserve(static_cast<size_t>(list.GetCount()));
        for (POSITION at = list.GetHeadPosition(); at;) known.push_back(static_cast<EventObject*>(list.GetNext(at)));
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    std::sort(known.begin(), known.end());
    CString described(path);
    m_known.swap(known);
    m_path = described;
    m_fileRecords.clear();
    m_contentsKnown = false;
    m_clearPending = false;
}

void EventLogFileState::Read(const std::vector<EventObject*>& records, const Contents& contents) {
    std::vector<EventObject*> known;
    std::vector<EventObject*> fileRecords;
    try {
        known.reserve(m_known.size() + records.size());
        known = m_known;
        known.insert(known.end(), records.begin(), records.end());
        fileRecords = records;
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    m_known.swap(known);
    m_fileRecords.swap(fileRecords);
    m_contents = contents;
    m_contentsKnown = true;
}

void EventLogFileState::Wrote(std::vector<EventObject*>& records, std::vector<EventObject*>& sorted,
                              const Contents& contents) noexcept {
    m_fileRecords.swap(records);
    m_known.swap(sorted);
    m_contents = contents;
    m_contentsKnown = true;
    m_clearPending = false;
}

void EventLogFileState::Added(EventObject* record) {
    auto found = std::lower_bound(m_known.begin(), m_known.end(), record);
    if (found != m_known.end() && *found == record) m_known.erase(found);
}

bool EventLogFileState::IsKnown(EventObject* record) const {
    return std::binary_search(m_known.begin(), m_known.end(), record);
}

bool EventLogFileState::FileUnchanged(const Contents& now, EventObject_List& list) const {
    if (!m_contentsKnown || !(now == m_contents)) return false;
    size_t next = 0;
    for (POSITION at = list.GetHeadPosition(); at;) {
        EventObject* record = static_cast<EventObject*>(list.GetNext(at));
        if (!IsKnown(record)) continue;
        if (next == m_fileRecords.size() || m_fileRecords[next] != record) return false;
        ++next;
    }
    return next == m_fileRecords.size();
}

void EventLogFileState::KeptPending(const std::vector<EventObject*>& records) {
    std::vector<EventObject*> known;
    try {
        known.reserve(m_known.size() + records.size());
        known = m_known;
        known.insert(known.end(), records.begin(), records.end());
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    m_known.swap(known);
    m_fileRecords.clear();
    m_contentsKnown = false;
    m_clearPending = false;
}
