#pragma once

#include <windows.h>

#include <string>

namespace monitortest {

// "MonitorFile.txt" in "System" below the real Windows directory of the Wine prefix, as the
// shutdown monitor uses it: absent while a test starts and after it ends. Tests that use it
// hold the resource lock vespen_windows_monitor_file, since every test of the prefix shares it.
class RealMonitorFile {
public:
    RealMonitorFile();
    ~RealMonitorFile();
    RealMonitorFile(const RealMonitorFile&) = delete;
    RealMonitorFile& operator=(const RealMonitorFile&) = delete;

    // The flag word; 0xFFFFFFFF when the file is not exactly 4 bytes or cannot be read. A file
    // that the monitor holds for a moment (it opens it without sharing) is waited for.
    unsigned long Word() const;
    // Waits at most `ms` until the word holds every bit of `bits`.
    bool WaitForBits(unsigned long bits, DWORD ms) const;

private:
    void Remove();
    std::string m_path;
};

}  // namespace monitortest
