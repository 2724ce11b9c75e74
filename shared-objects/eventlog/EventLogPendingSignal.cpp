#include "EventLogPendingSignal.h"

#include <cstring>
#include <string>

#include "EventLogFileLock.h"
#include "EventLogHash.h"
#include "mendwell/UniqueHandle.h"

namespace {

// The record at the companion's start: a magic word, the length merged, and a check of both,
// so that a torn or foreign record never passes.
const char kMagic[4] = {'M', 'W', 'P', 'S'};
const DWORD kRecordSize = 16;
// The bytes that one read of the companion takes.
const DWORD kShortCompanion = 4096;

unsigned Check(const BYTE* bytes) {
    EventLogHash hash;
    hash.Add(bytes, 12);
    return static_cast<unsigned>(hash.Result());
}

}  // namespace

void EventLogPendingSignal::Announce(const char* log) {
    try {
        const std::string companion = EventLogFileLock::CompanionPath(log);
        mendwell::UniqueFile file(CreateFileA(companion.c_str(), FILE_APPEND_DATA,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        const BYTE one = 1;
        DWORD written = 0;
        WriteFile(file.get(), &one, 1, &written, nullptr);  // at the end: the handle only appends
    } catch (...) {
        // No memory for the name: the companion stays as it is, and the pending file is found
        // by the first write of the log in each process.
    }
}

ULONGLONG EventLogPendingSignal::Length(HANDLE companion, bool& noneSince) {
    noneSince = false;
    if (!companion) return 0;
    // One read from the start gives the record and, for a companion shorter than the read
    // (one that fewer than some thousands of pending files ever announced themselves in),
    // the length too; only a longer one is asked for its size. Bytes appended meanwhile are
    // counted or not, as they would be between asking for the size and reading.
    BYTE bytes[kShortCompanion];
    OVERLAPPED at = {};
    DWORD got = 0;
    // A read that starts at the end of an empty companion reports the end as a failure.
    if (!ReadFile(companion, bytes, sizeof bytes, &got, &at) && GetLastError() != ERROR_HANDLE_EOF) return 0;
    ULONGLONG length = got;
    if (got == sizeof bytes) {
        LARGE_INTEGER size = {};
        if (!GetFileSizeEx(companion, &size)) return 0;
        length = static_cast<ULONGLONG>(size.QuadPart);
    }
    if (got < kRecordSize) return length;
    const BYTE* record = bytes;
    if (memcmp(record, kMagic, 4) != 0) return length;
    unsigned check = 0;
    memcpy(&check, record + 12, 4);
    if (check != Check(record)) return length;
    ULONGLONG merged = 0;
    memcpy(&merged, record + 4, 8);
    noneSince = merged == length;
    return length;
}

void EventLogPendingSignal::Merged(HANDLE companion, ULONGLONG length) {
    if (!companion) return;
    BYTE record[kRecordSize];
    memcpy(record, kMagic, 4);
    memcpy(record + 4, &length, 8);
    const unsigned check = Check(record);
    memcpy(record + 12, &check, 4);
    OVERLAPPED at = {};
    DWORD written = 0;
    WriteFile(companion, record, kRecordSize, &written, &at);
}
