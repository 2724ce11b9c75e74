#include "EventLogFileState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "EventLogContentsHash.h"
#include "EventLogFileLock.h"
#include "EventLogScratch.h"
#include "afx/CException.h"

EventLogFileState::Contents EventLogFileState::Measure(CFile& file, ULONGLONG length, bool full,
                                                       ULONGLONG prefixLength, unsigned long long* prefix) {
    Contents contents;
    contents.length = length;
    if (prefix) *prefix = 0;
    if (length == 0) return contents;
    EventLogContentsHash hasher(full);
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
    EventLogContentsHash hasher(full);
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
    if (found == m_known.end() || *found != record) return;
    m_known.erase(found);
    // A record of the file given again: the file's records are no longer the list's known
    // ones, and every file record stays known (see KnownInOrder).
    m_fileRecords.clear();
    m_contentsKnown = false;
}

bool EventLogFileState::IsKnown(EventObject* record) const {
    return std::binary_search(m_known.begin(), m_known.end(), record);
}

bool EventLogFileState::FileUnchanged(const Contents& now, EventObject_List& list) const {
    return m_contentsKnown && now.Same(m_contents) && KnownInOrder(list);
}

// Every file record is known (each change of the known set keeps that), so a list record that
// is the next file record needs no search of the known set: in the usual list, the file's
// records and then the additions, only the additions are searched for.
bool EventLogFileState::KnownInOrder(EventObject_List& list) const {
    if (!m_contentsKnown) return false;
    size_t next = 0;
    for (POSITION at = list.GetHeadPosition(); at;) {
        EventObject* record = static_cast<EventObject*>(list.GetNext(at));
        if (next < m_fileRecords.size() && m_fileRecords[next] == record) {
            ++next;
            continue;
        }
        if (IsKnown(record)) return false;  // known, but not where the file has it
    }
    return next == m_fileRecords.size();
}

void EventLogFileState::Additions(EventObject_List& list, std::vector<EventObject*>& additions) const {
    size_t next = 0;
    for (POSITION at = list.GetHeadPosition(); at;) {
        EventObject* record = static_cast<EventObject*>(list.GetNext(at));
        if (m_clearPending) {
            additions.push_back(record);
        } else if (next < m_fileRecords.size() && m_fileRecords[next] == record) {
            ++next;
        } else if (!IsKnown(record)) {
            additions.push_back(record);
        }
    }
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
