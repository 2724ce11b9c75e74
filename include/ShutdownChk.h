#pragma once

#include <windows.h>

#include "VespenDefs.h"
#include "afx/CString.h"

// What the monitor concluded from the flag word that earlier runs left in the monitor file.
// The word is judged once, when the monitor starts and before this run writes its own start
// bit; afterwards the word is reset to 0, so that every run is judged on its own.
enum SHUTDOWNVERDICT {
    // The monitor of this object has not judged the word yet: ScanShutdown was not called, its
    // thread could not be started, or the thread has not come that far.
    SHUTDOWNVERDICT_PENDING = 0,
    // Nothing could be judged: the monitor file has no name (the Windows directory could not
    // be had, or the full name would not fit in 260 characters), neither the file nor its
    // per-user stand-in could be opened or read, or the word holds none of the bits that the
    // monitor writes.
    SHUTDOWNVERDICT_UNKNOWN = 1,
    // No earlier run: the file was new or shorter than 4 bytes, or the word was 0.
    SHUTDOWNVERDICT_NONE = 2,
    // The earlier run saw Windows end (bit 0x0002): a proper shutdown.
    SHUTDOWNVERDICT_PROPER = 3,
    // The earlier run was asked to close (bit 0x0004 or 0x0100) and saw no end of Windows:
    // monitoring was ended on purpose.
    SHUTDOWNVERDICT_CLOSED = 4,
    // Improper: the earlier run started (bit 0x1000) and saw neither, and the file was last
    // written before this Windows session started. The machine went down without shutting
    // Windows down (power loss, reset, crash).
    SHUTDOWNVERDICT_MACHINE_DOWN = 5,
    // Improper: as above, but the file was last written during this Windows session. Windows
    // kept running and the monitoring process ended without closing the monitor (the host
    // crashed or was killed).
    SHUTDOWNVERDICT_PROCESS_ENDED = 6,
    // Improper, of a kind that could not be told: the file's last write time or the start of
    // this Windows session could not be had.
    SHUTDOWNVERDICT_IMPROPER = 7,
};

// The improper-shutdown monitor.
//
// ScanShutdown starts a detached monitor thread at idle priority and returns at once. The
// thread names the monitor file ("MonitorFile.txt" in the folder "System" below the Windows
// directory), judges the flag word that earlier runs left there, creates a top-level window of
// the class "Monitor" and pumps messages for the rest of the process. The window records in
// the file, as bits of the flag word: 0x1000 when monitoring starts, 0x1002 when Windows says
// it is ending (WM_ENDSESSION with a non-zero wParam), 0x1004 and then 0x1100 when the window
// is asked to close (WM_CLOSE; the window is then destroyed and the thread pumps on).
//
// The monitor file is 4 bytes, the little-endian flag word, hidden, created when missing and
// opened without sharing for the span of one read or one read-and-write; an update that finds
// the file in use is dropped. When the file cannot be opened or created at its place (a
// standard user may not create files below the Windows directory), the monitor uses
// "MonitorFile.txt" in the folder "Tarvel\Mendwell" below the user's local application-data
// folder (%LOCALAPPDATA%) instead, for reading and writing alike; the file below the Windows
// directory keeps priority whenever it can be used.
//
// The library reports to nobody and shows nothing; the host learns what the monitor found
// through Verdict, EarlierFlags and WaitForVerdict.
//
// WHAT THE HOST MUST DO. The monitor thread and its window procedure use this object until
// the process ends. A host that calls ScanShutdown therefore keeps the object alive for the
// rest of the process (a static, or an object that is never deleted) and does not destroy,
// assign to or move it meanwhile. Once a monitor has started, Vespen.dll stays loaded until the
// process ends, also when the host frees it, since the thread runs the library's code.
//
// Layout: a virtual table and one field, the monitor file name, as hosts built against this
// class expect. The finding of each object is kept by the library, outside the object, so the
// operations below add no field.
class VESPEN_API ShutdownChk {
public:
    // The monitor file name is empty; the verdict is SHUTDOWNVERDICT_PENDING.
    ShutdownChk();
    // Copies the monitor file name and the source's finding as it stands now. The copy has no
    // monitor thread of its own: a finding that is still pending stays pending in the copy.
    ShutdownChk(const ShutdownChk& source);
    // Assigns the monitor file name and the source's finding as it stands now. Not to be used
    // on an object whose monitor runs (see above).
    ShutdownChk& operator=(const ShutdownChk& source);
    // Frees the monitor file name and the object's finding.
    virtual ~ShutdownChk();

    // Starts the monitor thread on this object: 1 when the thread started (it goes on alone;
    // its handle is closed), 0 when no thread was created, and then nothing else happened.
    // Returns without waiting for the file name, the check or the window. Any thread. Calling
    // it again starts another monitor thread and window on the same file; every monitor of
    // the process reports the finding of the first check made in the process on that file.
    int ScanShutdown();

    // What the check of this object's monitor found, or SHUTDOWNVERDICT_PENDING while it has
    // not run. Any thread; never blocks for long.
    SHUTDOWNVERDICT Verdict() const;

    // The flag word that the check read (earlier runs' bits), or 0 while the check is pending
    // or when it read nothing.
    unsigned long EarlierFlags() const;

    // Waits at most `timeoutMs` milliseconds (INFINITE: without limit) for the check of this
    // object's monitor and returns Verdict(): SHUTDOWNVERDICT_PENDING when the time ran out.
    // Not to be called on the monitor thread itself (from code that its window runs).
    SHUTDOWNVERDICT WaitForVerdict(unsigned long timeoutMs) const;

private:
    friend class ShutdownChkTestAccess;  // the library's unit tests reach the steps below

    // Writes the full monitor file name into `buffer`, 260 characters, and returns 1. Returns
    // 0 for a null buffer, and 0 with an empty buffer when the Windows directory cannot be had
    // or the name would not fit.
    int BuildMonitorFileName(char* buffer);
    // A copy of the monitor file name.
    CString MonitorFile();
    // Sets the monitor file name to `name` (its first 259 characters) unless it is null, then
    // returns a copy of the name.
    CString MonitorFile(char* name);
    // Judges the word that earlier runs left (see SHUTDOWNVERDICT), resets a non-zero word to
    // 0 in place (the file stays 4 bytes) and records the finding. Only the first check in
    // the process on a given file judges it; later ones take its finding, since by then the
    // word holds this process's own bits.
    void CheckImproperShutdown();
    // ORs `flag` into the flag word. Non-zero when the word was written; 0 when the name is
    // empty, the file cannot be opened at either place (it is in use, for instance), or the
    // write failed; nothing is retried.
    int WriteMonitorData(unsigned long flag);
    // The monitor thread's procedure; `parameter` is the ShutdownChk. Returns 0.
    static unsigned long WINAPI MonitorShutdownThread(void* parameter);
    // The window procedure of the class "Monitor"; runs on the monitor thread.
    static LRESULT CALLBACK MonitorWndProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam);

    CString m_monitorFile;  // written by the monitor thread alone, right after it starts
};
