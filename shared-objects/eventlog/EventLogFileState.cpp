#include "EventLogFileState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "EventLogFileLock.h"
#include "EventLogScratch.h"
#include "afx/CException.h"

namespace {

// The hash of a whole file, kept in the marks of pending files: 64-bit FNV-1a over 8-byte
// words, the bytes after the last whole word one by one. Any change of the bytes is what
// must be seen, not an attacker's. Fed in pieces of any size, it gives what one piece would.
class FileHasher {
public:
    void Add(const BYTE* bytes, size_t count) {
        size_t i = 0;
        while (m_carry != 0 && i < count) Carry(bytes[i++]);
        for (; i + 8 <= count; i += 8) {
            unsigned long long word;
            memcpy(&word, bytes + i, 8);
            Mix(word);
        }
        while (i < count) Carry(bytes[i++]);
    }
    unsigned long long Result() const {
        unsigned long long hash = m_hash;
        for (unsigned i = 0; i < m_carry; ++i) {
            hash ^= m_tail[i];
            hash *= 1099511628211ULL;
            hash ^= hash >> 32;
        }
        return hash ^ (hash >> 29);
    }

private:
    void Carry(BYTE byte) {
        m_tail[m_carry++] = byte;
        if (m_carry == 8) {
            unsigned long long word;
            memcpy(&word, m_tail, 8);
            Mix(word);
            m_carry = 0;
        }
    }
    void Mix(unsigned long long value) {
        m_hash ^= value;
        m_hash *= 1099511628211ULL;
        m_hash ^= m_hash >> 32;
    }
    unsigned long long m_hash = 1469598103934665603ULL;
    BYTE m_tail[8] = {};
    unsigned m_carry = 0;
};

// A quick hash of a run of bytes for telling files apart (not an attacker's choice of them):
// four independent lanes over 32-byte blocks, so that the multiplications overlap, the last
// bytes padded and counted. Fed in pieces of any size, it gives what one piece would. Kept
// nowhere but in memory: it may change from one version to the next.
class QuickHasher {
public:
    void Add(const BYTE* bytes, size_t count) {
        m_total += count;
        size_t i = 0;
        if (m_carry != 0) {
            while (m_carry < kBlock && i < count) m_block[m_carry++] = bytes[i++];
            if (m_carry < kBlock) return;
            Block(m_block);
            m_carry = 0;
        }
        for (; i + kBlock <= count; i += kBlock) Block(bytes + i);
        while (i < count) m_block[m_carry++] = bytes[i++];
    }
    unsigned long long Result() const {
        unsigned long long lanes[4] = {m_lanes[0], m_lanes[1], m_lanes[2], m_lanes[3]};
        if (m_carry != 0) {
            BYTE last[kBlock] = {};
            memcpy(last, m_block, m_carry);
            MixBlock(lanes, last);
        }
        unsigned long long hash = m_total * kPrime;
        for (unsigned long long lane : lanes) hash = Mix(hash ^ lane);
        return hash ^ (hash >> 29);
    }

private:
    enum { kBlock = 32 };
    static constexpr unsigned long long kPrime = 1099511628211ULL;
    static unsigned long long Mix(unsigned long long value) {
        value *= kPrime;
        return value ^ (value >> 32);
    }
    static void MixBlock(unsigned long long (&lanes)[4], const BYTE* block) {
        for (int lane = 0; lane < 4; ++lane) {
            unsigned long long word;
            memcpy(&word, block + 8 * lane, 8);
            lanes[lane] = Mix(lanes[lane] ^ word);
        }
    }
    void Block(const BYTE* block) { MixBlock(m_lanes, block); }

    unsigned long long m_lanes[4] = {1469598103934665603ULL, 0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL,
                                     0x165667B19E3779F9ULL};
    BYTE m_block[kBlock] = {};
    unsigned m_carry = 0;
    unsigned long long m_total = 0;
};

// Everything Contents holds, fed in pieces from the file's start.
class ContentsHasher {
public:
    explicit ContentsHasher(bool full) : m_full(full) {}
    void Add(const BYTE* bytes, size_t count) {
        if (m_full) m_all.Add(bytes, count);
        size_t skip = 0;
        while (m_seen < 2 && skip < count) m_count |= static_cast<WORD>(bytes[skip++] << (8 * m_seen++));
        m_records.Add(bytes + skip, count - skip);
    }
    unsigned long long Records() const { return m_records.Result(); }
    void Fill(EventLogFileState::Contents& contents) const {
        if (m_full) contents.hash = m_all.Result();
        contents.records = m_records.Result();
        contents.count = m_count;
    }

private:
    bool m_full;
    FileHasher m_all;
    QuickHasher m_records;
    int m_seen = 0;
    WORD m_count = 0;
};

}  // namespace

EventLogFileState::Contents EventLogFileState::Measure(CFile& file, ULONGLONG length, bool full,
                                                       ULONGLONG prefixLength, unsigned long long* prefix) {
    Contents contents;
    contents.length = length;
    if (prefix) *prefix = 0;
    if (length == 0) return contents;
    ContentsHasher hasher(full);
    file.SeekToBegin();
    // In one piece where the file is of the usual size (a few hundred kilobytes).
    const ULONGLONG kLargestPiece = 4u << 20;
    EventLogScratch buffer(static_cast<size_t>(length < kLargestPiece ? length : kLargestPiece));
    const ULONGLONG kChunk = buffer.Size();
    const bool wantPrefix = prefix && prefixLength >= 2 && prefixLength <= length;
    ULONGLONG done = 0;
    while (done < length) {
        ULONGLONG want = length - done < kChunk ? length - done : kChunk;
        // A chunk ends at the prefix's end, so that the prefix's hash can be taken there.
        if (wantPrefix && done < prefixLength && done + want > prefixLength) want = prefixLength - done;
        const UINT got = file.Read(buffer.Data(), static_cast<UINT>(want));
        hasher.Add(buffer.Data(), got);
        done += got;
        if (wantPrefix && done == prefixLength) *prefix = hasher.Records();
        if (got < want) break;  // shorter than said: the hash still differs
    }
    hasher.Fill(contents);
    return contents;
}

EventLogFileState::Contents EventLogFileState::Of(const BYTE* bytes, size_t length, bool full) {
    Contents contents;
    contents.length = length;
    if (length == 0) return contents;
    ContentsHasher hasher(full);
    hasher.Add(bytes, length);
    hasher.Fill(contents);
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
    return m_contentsKnown && now.Same(m_contents) && KnownInOrder(list);
}

bool EventLogFileState::KnownInOrder(EventObject_List& list) const {
    if (!m_contentsKnown) return false;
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
