/*
 * Sets each seam to its real function and supplies the two that wrap Windows time calls.
 */
#include "MonitorSeams.h"

mendwell::Seam<MonitorSeams::WindowsDirectoryFunction> MonitorSeams::s_windowsDirectory{
    &GetWindowsDirectoryA};
mendwell::Seam<MonitorSeams::BootTimeFunction> MonitorSeams::s_bootTime{
    &MonitorSeams::SystemBootTime};
mendwell::Seam<MonitorSeams::LastWriteTimeFunction> MonitorSeams::s_lastWriteTime{
    &MonitorSeams::FileLastWriteTime};
mendwell::Seam<MonitorSeams::CreateThreadFunction> MonitorSeams::s_createThread{&CreateThread};

BOOL MonitorSeams::SystemBootTime(FILETIME* boot) {
    if (!boot) return FALSE;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    // The 64-bit tick count does not wrap after 49.7 days as the 32-bit one does. One second, 1000
    // ms, becomes 10,000,000 units.
    const ULONGLONG sinceBoot = GetTickCount64() * 10000ULL;  // milliseconds in 100 ns units
    // With a clock set earlier than the uptime reaches back, the unsigned subtraction would wrap
    // to a huge time.
    if (sinceBoot > value.QuadPart) return FALSE;
    value.QuadPart -= sinceBoot;
    boot->dwLowDateTime = value.LowPart;
    boot->dwHighDateTime = value.HighPart;
    return TRUE;
}

BOOL MonitorSeams::FileLastWriteTime(HANDLE file, FILETIME* lastWrite) {
    return lastWrite && GetFileTime(file, nullptr, nullptr, lastWrite);
}
