#include "EventLogFileLock.h"

#include <vector>

namespace {

// `text` in the ANSI code page as UTF-16; empty when it cannot be converted.
std::wstring Widen(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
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

DWORD FullPath(const wchar_t* path, wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path, size, buffer, nullptr);
}

// The full path with long names for every component that exists: the file itself when it
// exists, else its folder, and then the file's name as given.
std::wstring CanonicalPath(const char* path) {
    std::wstring wide = Widen(path);
    std::wstring full = CallPathFunction(&FullPath, wide);
    if (full.empty()) full = wide;
    std::wstring longName = CallPathFunction(&GetLongPathNameW, full);
    if (!longName.empty()) return longName;
    const size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == 0) return full;
    std::wstring folder = CallPathFunction(&GetLongPathNameW, full.substr(0, slash));
    return folder.empty() ? full : folder + full.substr(slash);
}

}  // namespace

std::wstring EventLogFileLock::NameFor(const char* path) {
    std::wstring canonical = CanonicalPath(path ? path : "");
    for (wchar_t& c : canonical) {
        if (c == L'/') c = L'\\';
    }
    // Windows compares file names without regard to case, by the upper-case letters.
    if (!canonical.empty()) CharUpperBuffW(&canonical[0], static_cast<DWORD>(canonical.size()));
    // FNV-1a over the UTF-16 units: short, valid in an object name, the same in every process.
    unsigned long long hash = 1469598103934665603ULL;
    for (wchar_t c : canonical) {
        hash ^= static_cast<unsigned short>(c);
        hash *= 1099511628211ULL;
    }
    wchar_t digits[17];
    for (int i = 15; i >= 0; --i) {
        digits[i] = L"0123456789ABCDEF"[hash & 0xF];
        hash >>= 4;
    }
    digits[16] = L'\0';
    return std::wstring(L"Mendwell.EventLog.") + digits;
}

mendwell::UniqueHandle EventLogFileLock::MutexFor(const char* path) {
    const std::wstring name = NameFor(path);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) {
        mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    }
    return mendwell::UniqueHandle(mutex);
}

EventLogFileLock::EventLogFileLock(const char* path, DWORD waitMs)
    : m_ownMutex(MutexFor(path)), m_guard(m_ownMutex.get(), waitMs) {}

EventLogFileLock::EventLogFileLock(HANDLE mutex, DWORD waitMs) : m_guard(mutex, waitMs) {}

bool EventLogFileLock::Held() const { return m_guard.held(); }
