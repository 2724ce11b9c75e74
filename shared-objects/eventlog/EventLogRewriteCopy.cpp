/*
 * Trailer lays down the 24 bytes that Read later demands, so both must keep the same offsets:
 * magic at 0, length at 8, hash at 16. Read hashes the contents only after the size, magic and
 * recorded length have passed. The caller's string is filled by one swap at the very end, so each
 * earlier return leaves it empty.
 */
#include "EventLogRewriteCopy.h"

#include <cstring>

#include "EventLogHash.h"
#include "EventLogLittleEndian.h"
#include "EventLogPaths.h"
#include "mendwell/UniqueHandle.h"

namespace {

const char kMagic[8] = {'M', 'W', 'R', 'E', 'W', 'R', '0', '1'};
// A copy this large is no log's: it is not read.
const LONGLONG kLargestCopy = 0x40000000;

}  // namespace

void EventLogRewriteCopy::Trailer(unsigned long long length, unsigned long long hash,
                                  BYTE (&trailer)[kTrailerSize]) {
    memcpy(trailer, kMagic, 8);
    EventLogLittleEndian::Put64(trailer + 8, length);
    EventLogLittleEndian::Put64(trailer + 16, hash);
}

EventLogRewriteCopy::Outcome EventLogRewriteCopy::Read(const char* path, std::string& contents, DWORD* error) {
    contents.clear();
    if (error) *error = ERROR_SUCCESS;
    // No copy, the usual case: told without opening anything.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && EventLogPaths::IsGone(GetLastError())) return kNone;
    mendwell::UniqueFile source(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!source) {
        const DWORD why = GetLastError();
        if (error) *error = why;
        // The copy can vanish between the attribute query and the open: still kNone, though
        // `error` then holds the open's code.
        return EventLogPaths::IsGone(why) ? kNone : kUnreadable;
    }
    // A copy that cannot be read whole counts as not whole, as its writer's own check would.
    LARGE_INTEGER size = {};
    // Exactly 24 bytes passes: a copy of empty contents. The upper bound also keeps the size
    // within ReadFile's DWORD.
    if (!GetFileSizeEx(source.get(), &size) || size.QuadPart < kTrailerSize || size.QuadPart >= kLargestCopy) {
        return kNotWhole;
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!ReadFile(source.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()) {
        return kNotWhole;
    }
    const BYTE* trailer = reinterpret_cast<const BYTE*>(bytes.data()) + bytes.size() - kTrailerSize;
    const unsigned long long length = EventLogLittleEndian::Get64(trailer + 8);
    // A 1000-byte copy must record 976. This equality also keeps the hashing below inside the
    // buffer.
    if (memcmp(trailer, kMagic, 8) != 0 || length != bytes.size() - kTrailerSize) return kNotWhole;
    EventLogHash hash;
    hash.Add(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<size_t>(length));
    if (hash.Result() != EventLogLittleEndian::Get64(trailer + 16)) return kNotWhole;
    bytes.resize(static_cast<size_t>(length));
    contents.swap(bytes);
    return kWhole;
}
