#pragma once

#include <windows.h>

// Numbers in the little-endian byte order of the event log's own small files (pending files'
// headers, their marks, the in-place rewrite's copy), the same in every process and
// architecture. Internal to the event-log code.
namespace EventLogLittleEndian {

inline void Put32(BYTE* at, unsigned value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
inline void Put64(BYTE* at, unsigned long long value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
inline unsigned Get32(const BYTE* at) {
    unsigned value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}
inline unsigned long long Get64(const BYTE* at) {
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

}  // namespace EventLogLittleEndian
