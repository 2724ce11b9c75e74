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
    LARGE_INTEGER size = {};
    if (!companion || !GetFileSizeEx(companion, &size)) return 0;
    const ULONGLONG length = static_cast<ULONGLONG>(size.QuadPart);
    if (length < kRecordSize) return length;
    BYTE record[kRecordSize];
    OVERLAPPED at = {};
    DWORD got = 0;
    if (!ReadFile(companion, record, kRecordSize, &got, &at) || got != kRecordSize) return length;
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
