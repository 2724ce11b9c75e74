#include "ShutdownChk.h"

#include <atomic>
#include <cstring>

#include "MonitorFileAccess.h"
#include "MonitorFindings.h"
#include "MonitorSeams.h"
#include "ShutdownJudge.h"
#include "VespenModule.h"
#include "mendwell/Boundary.h"
#include "mendwell/LockGuards.h"
#include "mendwell/UniqueHandle.h"

namespace {

const char kClassName[] = "Monitor";
const char kWindowTitle[] = "test";
const char kSystemFolder[] = "System\\";
const char kFileName[] = "MonitorFile.txt";
const int kNameCapacity = MAX_PATH;  // characters, the terminator included

// The values that the window's updates OR into the flag word: each carries the start bit.
const unsigned long kStartUpdate = ShutdownJudge::kStarted;                              // 0x1000
const unsigned long kEndSessionUpdate = kStartUpdate | ShutdownJudge::kWindowsEnded;     // 0x1002
const unsigned long kCloseUpdate = kStartUpdate | ShutdownJudge::kCloseAsked;            // 0x1004
const unsigned long kClosedUpdate = kStartUpdate | ShutdownJudge::kClosed;               // 0x1100

// The object of the monitor window created last; every monitor window of the process records
// through it. Set on the monitor threads, read there too.
std::atomic<ShutdownChk*> s_monitoredObject{nullptr};

}  // namespace

ShutdownChk::ShutdownChk() = default;

ShutdownChk::ShutdownChk(const ShutdownChk& source) : m_monitorFile(source.m_monitorFile) {
    MonitorFindings::Copy(this, &source);
}

ShutdownChk& ShutdownChk::operator=(const ShutdownChk& source) {
    if (this != &source) {
        m_monitorFile = source.m_monitorFile;
        MonitorFindings::Copy(this, &source);
    }
    return *this;
}

ShutdownChk::~ShutdownChk() { MonitorFindings::Forget(this); }

int ShutdownChk::ScanShutdown() {
    return mendwell::GuardFlag([&] {
        // The entry exists before the thread does, so that recording its finding cannot fail.
        MonitorFindings::Prepare(this);
        // The thread runs this library's code until the process ends.
        VespenModule::PinForProcessLifetime();
        DWORD threadId = 0;
        mendwell::UniqueHandle thread(
            MonitorSeams::s_createThread(nullptr, 0, &MonitorShutdownThread, this, 0, &threadId));
        if (!thread) return 0;
        MonitorFindings::MonitorThread(this, threadId);
        SetThreadPriority(thread.get(), THREAD_PRIORITY_IDLE);
        return 1;  // the owner closes the handle; the thread runs on by itself
    });
}

SHUTDOWNVERDICT ShutdownChk::Verdict() const { return MonitorFindings::Get(this).verdict; }

unsigned long ShutdownChk::EarlierFlags() const { return MonitorFindings::Get(this).word; }

SHUTDOWNVERDICT ShutdownChk::WaitForVerdict(unsigned long timeoutMs) const {
    return MonitorFindings::Wait(this, timeoutMs).verdict;
}

int ShutdownChk::BuildMonitorFileName(char* buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    char directory[kNameCapacity];
    const UINT length = MonitorSeams::s_windowsDirectory(directory, kNameCapacity);
    // 0 is a failure; a length of the capacity or more is the size the call would have needed.
    if (length == 0 || length >= static_cast<UINT>(kNameCapacity)) return 0;
    const bool separator = directory[length - 1] != '\\';
    const size_t total =
        length + (separator ? 1 : 0) + (sizeof kSystemFolder - 1) + (sizeof kFileName - 1);
    if (total >= static_cast<size_t>(kNameCapacity)) return 0;  // the name would not fit
    std::memcpy(buffer, directory, length);
    size_t at = length;
    if (separator) buffer[at++] = '\\';
    std::memcpy(buffer + at, kSystemFolder, sizeof kSystemFolder - 1);
    at += sizeof kSystemFolder - 1;
    std::memcpy(buffer + at, kFileName, sizeof kFileName);  // with its terminator
    return 1;
}

CString ShutdownChk::MonitorFile() {
    return mendwell::GuardResult([&] { return m_monitorFile; }, CString());
}

CString ShutdownChk::MonitorFile(char* name) {
    return mendwell::GuardResult(
        [&] {
            if (!name) return m_monitorFile;
            m_monitorFile = CString(name, static_cast<int>(strnlen(name, kNameCapacity - 1)));
            return m_monitorFile;
        },
        CString());
}

void ShutdownChk::CheckImproperShutdown() {
    MonitorFindings::Finding finding = {SHUTDOWNVERDICT_UNKNOWN, 0};
    mendwell::GuardVoid([&] {
        if (m_monitorFile.IsEmpty()) return;  // no name: nothing to judge
        mendwell::CriticalSectionGuard judging(MonitorFindings::JudgementLock());
        // A later monitor of this process finds the word its elder monitors wrote: it takes
        // the first judgement instead of judging that.
        if (MonitorFindings::Judged(m_monitorFile, &finding)) return;
        MonitorFindings::Remember(m_monitorFile, finding);  // unknown, should the rest fail

        mendwell::UniqueFile file = MonitorFileAccess::Open(m_monitorFile);
        if (!file) return;
        unsigned long word = 0;
        DWORD bytesRead = 0;
        if (!MonitorFileAccess::ReadWord(file.get(), &word, &bytesRead)) return;
        // Both times before anything is written: the reset below changes the write time.
        FILETIME lastWrite;
        FILETIME boot;
        const bool haveLastWrite = MonitorSeams::s_lastWriteTime(file.get(), &lastWrite) != FALSE;
        const bool haveBoot = MonitorSeams::s_bootTime(&boot) != FALSE;
        finding.word = bytesRead >= 4 ? word : 0;
        finding.verdict = ShutdownJudge::Judge(
            word, bytesRead, haveLastWrite ? &lastWrite : nullptr, haveBoot ? &boot : nullptr);
        MonitorFindings::Remember(m_monitorFile, finding);
        // Each run is judged on its own: the bits judged now must not speak for the next run.
        // A new or short file is left as it is; the first update makes it 4 bytes.
        if (finding.word != 0) MonitorFileAccess::WriteWord(file.get(), 0);
    });
    MonitorFindings::Record(this, finding);
}

int ShutdownChk::WriteMonitorData(unsigned long flag) {
    return mendwell::GuardFlag([&] {
        if (m_monitorFile.IsEmpty()) return 0;
        mendwell::UniqueFile file = MonitorFileAccess::Open(m_monitorFile);
        if (!file) return 0;
        unsigned long word = 0;
        DWORD bytesRead = 0;
        if (!MonitorFileAccess::ReadWord(file.get(), &word, &bytesRead)) return 0;
        if (bytesRead < 4) word = 0;  // a new, empty file
        return MonitorFileAccess::WriteWord(file.get(), word | flag) ? 1 : 0;
    });
}

unsigned long WINAPI ShutdownChk::MonitorShutdownThread(void* parameter) {
    return mendwell::GuardThreadExit([&]() -> DWORD {
        ShutdownChk* self = static_cast<ShutdownChk*>(parameter);
        if (!self) return 0;

        char name[kNameCapacity];
        if (self->BuildMonitorFileName(name) == 1) self->MonitorFile(name);
        self->CheckImproperShutdown();

        // When a monitor of this process registered the class already, that class serves.
        // The class stays registered (and the library loaded) until the process ends.
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_GLOBALCLASS;
        windowClass.lpfnWndProc = &MonitorWndProc;
        windowClass.hInstance = VespenModule::Instance();
        windowClass.lpszClassName = kClassName;
        RegisterClassExA(&windowClass);

        // The window is destroyed by a close request or with the thread at the end of the
        // process; nothing else owns it. When it cannot be made, the thread still pumps.
        CreateWindowExA(0, kClassName, kWindowTitle, WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                        VespenModule::Instance(), self);

        // Nothing posts WM_QUIT here: the loop serves the thread until the process ends, also
        // after the window is gone.
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return 0;
    });
}

LRESULT CALLBACK ShutdownChk::MonitorWndProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    return mendwell::GuardResult(
        [&]() -> LRESULT {
            if (message == WM_CREATE) {
                const CREATESTRUCTA* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
                ShutdownChk* object = static_cast<ShutdownChk*>(creation->lpCreateParams);
                s_monitoredObject.store(object);
                if (object) object->WriteMonitorData(kStartUpdate);
                return 0;
            }
            ShutdownChk* monitored = s_monitoredObject.load();
            if (monitored && message == WM_CLOSE) {
                monitored->WriteMonitorData(kCloseUpdate);
                monitored->WriteMonitorData(kClosedUpdate);
            }
            if (monitored && message == WM_ENDSESSION && wParam) {
                monitored->WriteMonitorData(kEndSessionUpdate);
            }
            // Destroys the window on WM_CLOSE; lets Windows end on WM_QUERYENDSESSION.
            return DefWindowProcA(window, message, wParam, lParam);
        },
        LRESULT{0});
}
