#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Small helpers for the paths of the event log's files, shared by its sources. Internal to
// the event-log code; no state.
namespace EventLogPaths {

// Whether `error` says that nothing is at a path (neither the file nor, perhaps, its folder).
inline bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// `text` in the code page `codePage` as UTF-16; empty when it cannot be converted (then
// GetLastError says why).
inline std::wstring Widen(const char* text, UINT codePage = CP_ACP) {
    const int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(codePage, 0, text, -1, wide.data(), length);
    return std::wstring(wide.data());
}

// Calls a path function of the GetFullPathNameW shape until its buffer is big enough; empty
// on failure.
template <class PathFunction>
std::wstring CallPathFunction(PathFunction function, const std::wstring& input) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = function(input.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return std::wstring();
}

// The full path of `path`, as GetFullPathNameW resolves it; empty on failure.
inline std::wstring FullPath(const std::wstring& path) {
    return CallPathFunction([](const wchar_t* input, wchar_t* buffer,
                               DWORD size) { return GetFullPathNameW(input, size, buffer, nullptr); },
                            path);
}

}  // namespace EventLogPaths
