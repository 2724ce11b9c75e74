/*
 * Appends fixed-size entries to a pending file's mark and looks for one that names given contents.
 * Add writes what Format builds, at the next slot boundary; Names reads whole slots and lets Parse
 * reject those whose magic word or check is wrong. Both sides must keep to multiples of
 * kEntrySize, or sound entries would be read out of step.
 */
#include "EventLogPendingMark.h"

#include <cstring>
#include <memory>

#include "EventLogHash.h"
#include "EventLogLittleEndian.h"
#include "EventLogPendingFiles.h"
#include "mendwell/UniqueHandle.h"

namespace {

const char kMagic[8] = {'M', 'W', 'M', 'A', 'R', 'K', '0', '1'};
// The most of a mark that is read: its newest entries. A mark gains one entry per write of
// the log while its pending file cannot be removed, so this is days of such writes.
const DWORD kReadLimit = 1u << 20;

using EventLogLittleEndian::Get64;
using EventLogLittleEndian::Put64;

// A whole entry: the magic word, then a check of its first 24 bytes.
bool Parse(const BYTE* entry, EventLogPendingMark::Named& named) {
    if (memcmp(entry, kMagic, 8) != 0) return false;
    EventLogHash check;
    // The check covers the magic word, length and hash, and fills the last 8 bytes itself.
    check.Add(entry, 24);
    if (check.Result() != Get64(entry + 24)) return false;
    named.length = Get64(entry + 8);
    named.hash = Get64(entry + 16);
    return true;
}

}  // namespace

void EventLogPendingMark::Format(const Named& named, BYTE (&entry)[kEntrySize]) {
    memcpy(entry, kMagic, 8);
    Put64(entry + 8, named.length);
    Put64(entry + 16, named.hash);
    EventLogHash check;
    check.Add(entry, 24);
    Put64(entry + 24, check.Result());
}

bool EventLogPendingMark::Add(const std::string& pendingPath, const Named& named) {
    BYTE entry[kEntrySize];
    Format(named, entry);
    // Writing is not shared, so a second Add at the same moment fails to open the mark instead of
    // picking the same slot.
    mendwell::UniqueFile mark(CreateFileA(EventLogPendingFiles::MarkPath(pendingPath).c_str(),
                                          GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!mark || !GetFileSizeEx(mark.get(), &size)) return false;
    // Rounds up to a whole slot: a size of 64 stays 64, while 70, left by an entry cut short,
    // gives 96. The damaged slot at 64 is left to fail its check.
    const ULONGLONG slot = (static_cast<ULONGLONG>(size.QuadPart) + kEntrySize - 1) / kEntrySize * kEntrySize;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(slot);
    at.OffsetHigh = static_cast<DWORD>(slot >> 32);
    DWORD written = 0;
    if (!WriteFile(mark.get(), entry, kEntrySize, &written, &at)) return false;
    if (written != kEntrySize) {
        // A short write that reports success sets no error, so one is set for the caller.
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return FlushFileBuffers(mark.get()) != FALSE;
}

bool EventLogPendingMark::Names(const std::string& pendingPath, const Named& named) {
    mendwell::UniqueFile mark(CreateFileA(EventLogPendingFiles::MarkPath(pendingPath).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!mark) return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(mark.get(), &size) || size.QuadPart < kEntrySize) return false;
    const ULONGLONG whole = static_cast<ULONGLONG>(size.QuadPart) / kEntrySize * kEntrySize;
    // The limit is a multiple of 32, so the read still starts on a slot boundary; it covers the
    // newest 32768 entries.
    const ULONGLONG from = whole > kReadLimit ? whole - kReadLimit : 0;
    std::unique_ptr<BYTE[]> bytes(new BYTE[static_cast<size_t>(whole - from)]);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!ReadFile(mark.get(), bytes.get(), static_cast<DWORD>(whole - from), &got, &at)) return false;
    for (DWORD offset = 0; offset + kEntrySize <= got; offset += kEntrySize) {
        Named entry = {};
        // A slot that fails Parse is passed over, not taken as the end, and a match at any
        // position counts.
        if (Parse(bytes.get() + offset, entry) && entry.length == named.length && entry.hash == named.hash) return true;
    }
    return false;
}
