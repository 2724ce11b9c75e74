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
    // Waits at most `ms` until the process `processId` has a window of the class "Monitor"
    // whose creation is done (a WM_NULL sent to it came back; the monitor writes its start
    // bit while the window is created), then gives Word(). 0xFFFFFFFF when no window came.
    // The file is read once, after that write: polling it while the monitor may write would
    // race with it, since the monitor opens the file without sharing and drops an update
    // that finds the file open.
    unsigned long WordOnceMonitorIsUp(DWORD processId, DWORD ms) const;

private:
    void Remove();
    std::string m_path;
};

}  // namespace monitortest
