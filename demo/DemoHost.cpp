// The demo host. It plays the two outside parties the DLLs are made for:
//   - a schedule editor, which writes scheduled events and the "Setting" value below
//     HKCU\Software\Tarvel\Mendwell\Scheduler, and
//   - a host, which creates the scheduler executive through COM (Tempora.dll must have been
//     registered with regsvr32), starts it with a lock of its own, lets it run and stops it.
// The Remedian stand-in prints one line per hand-over, so the scheduler's work shows on the
// console. Finally it writes an event log file and shows its first bytes.

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <cstdio>
#include <vector>

#include "EventLog.h"
#include "EventObject.h"
#include "Executive.h"
#include "Registry.h"
#include "ScheduleEvent.h"
#include "mendwell/UniqueHandle.h"
#include "TemporaGuids.h"
#include "afx/CSemaphore.h"
#include "afx/CSingleLock.h"
#include "afx/CTime.h"

namespace {

const char kProductKey[] = "Software\\Tarvel\\Mendwell\\";

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Deletes the key with its subkeys and values, including a schedule the current user already had
// there. The result is ignored, as a missing key is fine too.
void ClearSchedule() {
    SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Scheduler");
}

void WriteSetting(DWORD seconds) {
    Registry scheduler("Scheduler", HKEY_CURRENT_USER, kProductKey);
    scheduler.SetValue("Setting", REG_DWORD, reinterpret_cast<const unsigned char*>(&seconds),
                       sizeof seconds);
}

// Stores one event and returns its number, or -1 when it cannot be written. The number is read
// only after Write has succeeded. The period is in seconds, and firstRun is an absolute time in
// seconds since 1970.
int AddEvent(const char* description, const char* problem, int period, __time64_t firstRun) {
    ScheduleEvent event(0);
    event.description(description);
    event.problem(problem);
    event.period(period);
    event.nextrun(CTime(firstRun));
    event.lastrun(CTime(0));
    if (!event.Write("Scheduler", 0)) return -1;
    return event.uniqueID();
}

// Reads the event afresh from the registry, so it shows what is stored now and not what AddEvent
// once held in memory. Only the time of day is printed, without a date.
void ShowEvent(int number) {
    ScheduleEvent event(number);
    if (!event.Read("Scheduler")) {
        std::printf("  event %d: could not be read\n", number);
        return;
    }
    CString last = event.lastrun().Format("%H:%M:%S");
    CString next = event.nextrun().Format("%H:%M:%S");
    std::printf("  event %d \"%s\": last run %s, next run %s (local time)\n", number,
                event.description().GetString(), last.GetString(), next.GetString());
}

// Needs COM to be initialised on this thread, which main does. The result becomes the exit code of
// the process: 1 when the executive cannot be created, otherwise 0.
int RunScheduler() {
    Say("\n== The host creates the scheduler executive through COM");
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"TEMPORA.Scheduler_ComObject.1", &clsid);
    if (FAILED(hr)) {
        std::printf("   TEMPORA.Scheduler_ComObject.1 is not registered (0x%08lX)\n", hr);
        return 1;
    }
    IExecutive* executive = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_Executive,
                          reinterpret_cast<void**>(&executive));
    if (FAILED(hr) || !executive) {
        std::printf("   CoCreateInstance failed (0x%08lX)\n", hr);
        return 1;
    }
    std::printf("   ExecutiveType() = %d\n", static_cast<int>(executive->ExecutiveType()));

    // One unit in all, so the state of the semaphore tells later whether the unit was given back.
    // The lock is declared after the semaphore and so is destroyed before it. Both must stay alive
    // until Stop has returned, because the executive is given a pointer to the lock.
    CSemaphore semaphore(1, 1);
    CSingleLock lock(&semaphore);
    std::printf("   Start(lock) = %d; the engine runs on its worker thread for 9 seconds:\n",
                executive->Start(&lock));
    std::fflush(stdout);
    Sleep(9000);
    DWORD begin = GetTickCount();
    // Stop has a statement of its own because the order in which the arguments of printf are
    // evaluated is not fixed; the elapsed time must be taken after it returns.
    int stopped = executive->Stop();
    std::printf("   Stop() = %d after %lu ms\n", stopped, GetTickCount() - begin);
    std::printf("   Release() = %lu\n", executive->Release());
    // With a timeout of 0 this only probes, but a successful probe takes the unit, which is why it
    // is released again below.
    DWORD free = WaitForSingleObject(static_cast<HANDLE>(semaphore), 0);
    std::printf("   the host's lock unit is %s\n",
                free == WAIT_OBJECT_0 ? "back on the semaphore" : "STILL TAKEN");
    if (free == WAIT_OBJECT_0) ReleaseSemaphore(static_cast<HANDLE>(semaphore), 1, nullptr);
    return 0;
}

void ShowEventLog() {
    Say("\n== The event log file");
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    lstrcatA(path, "MendwellDemoEventLog.dat");
    // Removes the file of an earlier run, so that the log starts empty and ends with just the two
    // new records.
    DeleteFileA(path);
    {
        Registry context("Context_EventLog", HKEY_CURRENT_USER, kProductKey);
        // The size of a REG_SZ value includes the terminating null, hence the + 1. The location
        // must be stored before the first EventLog is created, as that is when it is looked up.
        context.SetValue("EventLog_Location", REG_SZ, reinterpret_cast<unsigned char*>(path),
                         static_cast<unsigned long>(lstrlenA(path) + 1));
    }
    {
        EventLog log;  // finds its file through the registry and reads it (none yet)
        const char* texts[] = {"Scheduled check ran", "Frozen application reported"};
        for (const char* text : texts) {
            EventObject* record = new EventObject;
            record->SetEventObjectDescription(text);
            log.Add(*record);  // the log owns the record from now on
        }
    }  // destroying the log writes the file
    // A second log reads back the file the first one wrote, so the count and text printed here
    // come from disk.
    EventLog again;
    std::printf("   %s holds %d records; the first reads \"%s\" (%s)\n", path,
                static_cast<int>(again.GetEventList().GetCount()),
                static_cast<EventObject*>(again.GetEventList().GetHead())
                    ->GetEventObjectDescription().GetString(),
                static_cast<EventObject*>(again.GetEventList().GetHead())
                    ->GetTimeDate().GetString());
    mendwell::UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    unsigned char bytes[24] = {};
    DWORD got = 0;
    // If the file cannot be opened, got stays 0 and no bytes are printed. A file shorter than 24
    // bytes prints just what was read.
    if (file) ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr);
    std::printf("   its first %lu bytes:", got);
    for (DWORD i = 0; i < got; ++i) std::printf(" %02X", bytes[i]);
    std::printf("\n");
}

}  // namespace

int main() {
    // Without buffering, the host's lines appear in the order they are printed, even between lines
    // that a DLL writes through a runtime of its own.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Say("== Mendwell demo");
    Say("\n== The schedule editor writes two events and \"Setting\" = 2 seconds");
    ClearSchedule();
    WriteSetting(2);
    // Taken once, so both events are set from the same moment. They must be in the registry before
    // the executive starts.
    __time64_t now = CTime::GetCurrentTime().GetTime();
    int first = AddEvent("Disk space", "Disk is nearly full", 3, now + 2);
    int second = AddEvent("Temp files", "Temporary files pile up", 4, now - 3600);
    std::printf("   event %d: every 3 s, first due in 2 s\n", first);
    std::printf("   event %d: every 4 s, fell due an hour ago (caught up at start)\n", second);

    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int rc = SUCCEEDED(hr) ? RunScheduler() : 1;
    // Each successful CoInitializeEx needs its CoUninitialize; a failed one must not have it.
    if (SUCCEEDED(hr)) CoUninitialize();

    Say("\n== What the engine wrote back");
    ShowEvent(first);
    ShowEvent(second);
    ClearSchedule();

    ShowEventLog();
    Say("\n== Demo finished");
    // Reports on the scheduler part alone. The event log is shown even when that part failed.
    return rc;
}
