/*
 * Gives tests the flag word in the real monitor file and clears that file around them.
 * Construction builds the path the other methods use and removes any leftover; destruction removes
 * the file again. WordOnceMonitorIsUp finds the process's window, waits for its answer, then
 * leaves the reading to Word.
 */
#include "RealMonitorFile.h"

#include <gtest/gtest.h>

#include "OwnMonitorWindow.h"

#include "mendwell/UniqueHandle.h"

namespace monitortest {

RealMonitorFile::RealMonitorFile() {
    char directory[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    m_path = std::string(directory) + "\\System\\MonitorFile.txt";
    Remove();
}

RealMonitorFile::~RealMonitorFile() { Remove(); }

void RealMonitorFile::Remove() {
    // DeleteFileA refuses a read-only file, so the attributes are reset first.
    SetFileAttributesA(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(m_path.c_str());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_path.c_str())) << m_path;
}

unsigned long RealMonitorFile::Word() const {
    for (int attempt = 0; attempt < 500; ++attempt) {
        mendwell::UniqueFile file(CreateFileA(m_path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        if (!file) {
            // Only a sharing violation is retried, up to 500 tries 2 ms apart; a missing file
            // fails at once.
            if (GetLastError() != ERROR_SHARING_VIOLATION) return 0xFFFFFFFFul;
            Sleep(2);
            continue;
        }
        // Larger than the word, so a longer file shows as got above 4 and is rejected.
        unsigned char bytes[8] = {};
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr) || got != 4)
            return 0xFFFFFFFFul;
        // Low byte first: 04 11 00 00 gives 0x1104.
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
               (static_cast<unsigned long>(bytes[3]) << 24);
    }
    return 0xFFFFFFFFul;
}

unsigned long RealMonitorFile::WordOnceMonitorIsUp(DWORD processId, DWORD ms) const {
    const ULONGLONG deadline = GetTickCount64() + ms;
    ownmonitor::Search search = {processId, nullptr};
    for (;;) {
        EnumWindows(&ownmonitor::FindInProcess, reinterpret_cast<LPARAM>(&search));
        if (search.window) break;
        if (GetTickCount64() >= deadline) return 0xFFFFFFFFul;
        Sleep(20);
    }
    const ULONGLONG now = GetTickCount64();
    // The unsigned difference would wrap once the deadline has passed, hence 1 ms then.
    const UINT left = now < deadline ? static_cast<UINT>(deadline - now) : 1;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(search.window, WM_NULL, 0, 0, SMTO_NORMAL, left, &answer))
        return 0xFFFFFFFFul;
    return Word();
}

}  // namespace monitortest
