/*
 * Builds the names and headers of pending files and finds a log's files again by searching the two
 * folders they can lie in. PathFor and Collect share the infix and the 32 uppercase digits, and
 * Format and Parse share the byte offsets, so neither of a pair can change alone. List joins both
 * searches in order of time; RemoveAll, CountRecords and, through it, WaitingLine work from that
 * list.
 */
#include "EventLogPendingFiles.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "EventLogFileLock.h"
#include "EventLogLittleEndian.h"
#include "mendwell/UniqueHandle.h"

std::string EventLogPendingFiles::s_keptFolderOverride;

namespace {

const char kMagic[8] = {'M', 'W', 'P', 'E', 'N', 'D', '0', '1'};
const char kPendingInfix[] = ".pending.";
const size_t kDigits = 32;

using EventLogLittleEndian::Get64;
using EventLogLittleEndian::Put64;
using EventLogLittleEndian::Get32;
using EventLogLittleEndian::Put32;

// Keeps the trailing separator, so that a file name can be added directly: "C:\logs\app.log" gives
// "C:\logs\". A bare name gives an empty folder, and paths built from it stay relative.
std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NarrowName(const char* log) {
    const std::wstring wide = EventLogFileLock::NameFor(log);
    return std::string(wide.begin(), wide.end());  // ASCII letters and digits only
}

// Uppercase only, as PathFor prints them. Collect skips a tail of another length or alphabet
// without clearing `whole`, since it is no final name.
bool AllHex(const std::string& text) {
    return text.size() == kDigits && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Complete pending files matching `prefix` (a full path up to the digits). `whole` turns false
// when a file of a pending file's name could not be opened or is not one.
void Collect(const std::string& prefix, std::vector<EventLogPendingFiles::Entry>& entries, bool& whole) {
    if (prefix.empty()) return;
    const std::string folder = Folder(prefix);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::string ownPrefix = prefix.substr(folder.size());
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = found.cFileName;
        // The wildcard can also match a file's short 8.3 name, so the long name is compared again,
        // ignoring case as Windows file names do.
        if (name.size() <= ownPrefix.size() || lstrcmpiA(name.substr(0, ownPrefix.size()).c_str(), ownPrefix.c_str()) != 0) {
            continue;
        }
        const std::string rest = name.substr(ownPrefix.size());
        const std::string path = folder + name;
        if (rest.size() == kDigits + 7 && lstrcmpiA(rest.substr(kDigits).c_str(), ".merged") == 0) {
            // A mark outlives its pending file only when the end came between the two
            // removals: it means nothing then.
            if (GetFileAttributesA(path.substr(0, path.size() - 7).c_str()) == INVALID_FILE_ATTRIBUTES) {
                DeleteFileA(path.c_str());
            }
            continue;
        }
        if (!AllHex(rest)) continue;
        // Sharing deletion lets another process remove the file while its header is read. Writing
        // is not shared, so a file still open for writing fails here and clears `whole`.
        mendwell::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            whole = false;
            continue;
        }
        BYTE bytes[EventLogPendingFiles::kHeaderSize];
        DWORD got = 0;
        EventLogPendingFiles::Entry entry;
        if (!ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr) ||
            !EventLogPendingFiles::Parse(bytes, got, entry.header)) {
            whole = false;
            continue;
        }
        entry.path = path;
        entries.push_back(entry);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

// Payload length and hash stay 0 for the caller to fill in. The counter gives 1 to the first
// header of a process and keeps apart two headers made within the same clock tick.
EventLogPendingFiles::Header EventLogPendingFiles::NewHeader(unsigned records, unsigned reason) {
    static volatile LONG s_sequence = 0;
    Header header;
    header.records = records;
    header.reason = reason;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    header.time = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    header.process = GetCurrentProcessId();
    header.sequence = static_cast<unsigned>(InterlockedIncrement(&s_sequence));
    return header;
}

// The fields fill the 48 bytes without gaps: 8 for the magic word, then 4, 4, 8, 4, 4, 8 and 8.
// Files already on the disk depend on these offsets.
void EventLogPendingFiles::Format(const Header& header, BYTE out[kHeaderSize]) {
    memcpy(out, kMagic, 8);
    Put32(out + 8, header.records);
    Put32(out + 12, header.reason);
    Put64(out + 16, header.time);
    Put32(out + 24, header.process);
    Put32(out + 28, header.sequence);
    Put64(out + 32, header.payloadLength);
    Put64(out + 40, header.payloadHash);
}

bool EventLogPendingFiles::Parse(const BYTE* bytes, size_t size, Header& header) {
    // Only the size and the magic word are checked; the payload is not compared with its length
    // and hash here. On failure `header` keeps its old value.
    if (size < kHeaderSize || memcmp(bytes, kMagic, 8) != 0) return false;
    Header read;
    read.records = Get32(bytes + 8);
    read.reason = Get32(bytes + 12);
    read.time = Get64(bytes + 16);
    read.process = Get32(bytes + 24);
    read.sequence = Get32(bytes + 28);
    read.payloadLength = Get64(bytes + 32);
    read.payloadHash = Get64(bytes + 40);
    header = read;
    return true;
}

namespace {

// The user's local application-data folder, asked for once per process: the shell's answer
// costs milliseconds, and it does not change while a process runs. Empty when unknown.
const std::string& LocalAppData() {
    // The initializer runs once even when several threads arrive together. A failure is remembered
    // too: the folder then stays empty until the process ends.
    static const std::string s_folder = [] {
        char base[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) {
            // The shell's answer needs the user's shell folders in the registry; the
            // session's environment names the same folder.
            const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", base, sizeof base);
            // A result of at least the buffer's size is the room the value needs, not a length
            // copied, so `base` holds no usable path then.
            if (length == 0 || length >= sizeof base) return std::string();
        }
        return std::string(base);
    }();
    return s_folder;
}

}  // namespace

std::string EventLogPendingFiles::KeptFolder(bool create) {
    if (!s_keptFolderOverride.empty()) {
        if (create) CreateDirectoryA(s_keptFolderOverride.c_str(), nullptr);
        return s_keptFolderOverride;
    }
    const std::string& base = LocalAppData();
    if (base.empty()) return std::string();
    std::string folder = base + "\\Tarvel";
    // CreateDirectoryA makes one level at a time, so the parent comes first. Its result is
    // ignored, as a folder that exists already counts as a failure too; the returned path
    // therefore does not prove that the folder is there.
    if (create) CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\Mendwell";
    if (create) CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\";
}

std::string EventLogPendingFiles::PathFor(const char* log, const Header& header, bool beside, bool create) {
    char digits[kDigits + 1];
    // High half of the time first, so that names sort by time. Time 0x01DA000000000001, process
    // 0x1234 and sequence 2 give "01DA0000000000010000123400000002".
    wsprintfA(digits, "%08lX%08lX%08lX%08lX", static_cast<unsigned long>(header.time >> 32),
              static_cast<unsigned long>(header.time & 0xFFFFFFFF), static_cast<unsigned long>(header.process),
              static_cast<unsigned long>(header.sequence));
    std::string path;
    if (beside) {
        path = std::string(log) + kPendingInfix + digits;
    } else {
        const std::string folder = KeptFolder(create);
        if (folder.empty()) return std::string();
        path = folder + NarrowName(log) + kPendingInfix + digits;
    }
    // Room for the mark's ".merged" and a temporary name beside it.
    return path.size() + 8 < MAX_PATH ? path : std::string();
}

std::vector<EventLogPendingFiles::Entry> EventLogPendingFiles::List(const char* log, bool* whole) {
    std::vector<Entry> entries;
    bool all = true;
    Collect(std::string(log) + kPendingInfix, entries, all);
    const std::string folder = KeptFolder(false);
    if (!folder.empty()) Collect(folder + NarrowName(log) + kPendingInfix, entries, all);
    if (whole) *whole = all;
    // The two searches give no common order, so the header's time decides. Process and sequence
    // settle equal times, which makes the order the same on each call.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.header.time != b.header.time) return a.header.time < b.header.time;
        if (a.header.process != b.header.process) return a.header.process < b.header.process;
        return a.header.sequence < b.header.sequence;
    });
    return entries;
}

unsigned EventLogPendingFiles::RemoveAll(const char* log) {
    unsigned removed = 0;
    for (const Entry& entry : List(log)) {
        if (DeleteFileA(entry.path.c_str())) removed += entry.header.records;
        DeleteFileA(MarkPath(entry.path).c_str());
    }
    return removed;
}

unsigned EventLogPendingFiles::CountRecords(const char* log, unsigned* newestReason) {
    unsigned count = 0;
    unsigned reason = 0;
    for (const Entry& entry : List(log)) {
        count += entry.header.records;
        // The list is oldest first, so the last assignment leaves the newest file's reason.
        reason = entry.header.reason;
    }
    if (newestReason) *newestReason = reason;
    return count;
}

const char* EventLogPendingFiles::ReasonText(unsigned reason) {
    switch (reason) {
        case kBusy: return "another program held the event-log file";
        case kLockHeld: return "another process held the event-log file's lock";
        case kRefused: return "the event-log file or its folder refused the write";
        case kNoSpace: return "the disk was full";
        case kFailed: return "the event-log file could not be written";
        default: return "none";
    }
}

std::string EventLogPendingFiles::WaitingLine(const char* log, unsigned& reported) {
    // The caller's single number carries only the waiting count between calls; with nothing held
    // or lost, the parts about memory and losses never apply.
    WaitingReport report;
    report.waiting = reported;
    const std::string line = WaitingLine(log, 0, 0, 0, report);
    reported = report.waiting;
    return line;
}

namespace {

std::string Records(unsigned count) {
    return std::to_string(count) + (count == 1 ? " event-log record" : " event-log records");
}

}  // namespace

std::string EventLogPendingFiles::WaitingLine(const char* log, unsigned held, unsigned heldReason, unsigned lost,
                                              WaitingReport& reported) {
    unsigned reason = 0;
    const unsigned waiting = CountRecords(log, &reason) + held;
    if (held != 0 && heldReason != 0) reason = heldReason;
    const std::string inMemory = " held in memory only, since no pending file could be written either";
    std::string line;
    const auto join = [&line](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
    // With 3 records on the disk, 2 held and nothing reported yet, the line says that 5 wait and
    // that 2 of them are in memory only. If 3 more then reach the disk, `reported` holds 5 and 2,
    // no branch applies and the line stays empty.
    if (waiting != 0 && reported.waiting == 0) {
        join(Records(waiting) + (waiting == 1 ? " waits" : " wait") + " to be written to " + log + ": " +
             ReasonText(reason));
        if (held != 0) join((held == waiting ? std::string(held == 1 ? "it is" : "all are") : std::to_string(held) + " of them") +
                            inMemory);
    } else if (waiting != 0 && held != 0 && reported.held == 0) {
        join(std::to_string(held) + " of the " + Records(waiting) + " waiting for " + log + inMemory + ": " +
             ReasonText(reason));
    } else if (waiting == 0 && reported.waiting != 0) {
        join(std::string("the event-log records that waited are written to ") + log);
    }
    // The first loss is told at once, later ones only along with other news. After 3 reported
    // losses, a rise to 7 on an otherwise empty line leaves `reported.lost` at 3, so the next line
    // that has something to say adds the total of 7.
    if (lost > reported.lost && (reported.lost == 0 || !line.empty())) {
        join(Records(lost) + " of " + log + (lost == 1 ? " is" : " are") +
             " lost: they could be kept neither on the disk nor in memory (at most 1000 per file)");
        reported.lost = lost;
    }
    // Stored even when the line is empty: once `held` has fallen to 0, records held again later
    // are announced anew.
    reported.waiting = waiting;
    reported.held = held;
    return line;
}

std::string EventLogPendingFiles::MarkPath(const std::string& pendingPath) { return pendingPath + ".merged"; }

std::string EventLogPendingFiles::RewriteCopyPath(const char* log, bool create) {
    const std::string folder = KeptFolder(create);
    if (folder.empty()) return std::string();
    // The name lacks the pending infix, so Collect never takes this copy for a pending file.
    return folder + NarrowName(log) + ".rewrite";
}
