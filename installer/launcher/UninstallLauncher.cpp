// uninstall.exe: what an administrator, Add/Remove Programs and a management tool start to
// remove Mendwell. It returns only when the removal has ended, with its exit code.
//
//   uninstall.exe [/S]
//
// The removal itself is the installer's uninstaller, "mendwell-uninstaller.exe" beside this
// program. An uninstaller run from the folder it removes could not remove itself, and one that
// hands its work to a copy of itself (as the packer's uninstallers do) returns before the work
// is done. So this program copies the uninstaller into a folder of its own below the temporary
// folder, runs the copy on the install folder ("_?=<folder>", the packer's way of running an
// uninstaller on a given folder without copying it again) and waits for it. The uninstaller's
// last step moves this running program out of the install folder into that same temporary
// folder (a running program cannot be deleted, but it can be moved), so that the install
// folder can go; what is left in the temporary folder is deleted at the next restart.
//
// Exit codes: the uninstaller's own (0 removed; 1 cancelled by the user; 2 not removed;
// 3010 removed, some files only at the next restart), or 2 when the uninstaller cannot be run.
//
// Linked statically and without the C++ runtime DLLs: it runs while the files of the install
// folder, the runtime DLLs of the x86 build among them, are deleted.
#include <windows.h>

#include <string>

#include "mendwell/UniqueHandle.h"

namespace {

const wchar_t kUninstaller[] = L"mendwell-uninstaller.exe";
const wchar_t kSelf[] = L"uninstall.exe";
const int kExitNotRemoved = 2;

// The folder of this program (no trailing backslash); empty when the path does not fit.
std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder(path, n);
    const size_t cut = folder.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut);
}

// The arguments this program was given: its command line without the program name.
std::wstring Arguments() {
    const wchar_t* at = GetCommandLineW();
    if (*at == L'"') {
        ++at;
        while (*at && *at != L'"') ++at;
        if (*at) ++at;
    } else {
        while (*at && *at != L' ' && *at != L'\t') ++at;
    }
    while (*at == L' ' || *at == L'\t') ++at;
    return at;
}

bool Silent(const std::wstring& arguments) {
    return (L" " + arguments + L" ").find(L" /S ") != std::wstring::npos;
}

// A new folder of this run's own below the temporary folder; empty when none can be made.
std::wstring MakeWorkFolder() {
    wchar_t temp[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring folder = std::wstring(temp) + L"Mendwell-uninstall-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return std::wstring();
}

// Deletes `path` now, or at the next restart when it cannot be deleted now (this program's own
// moved file, still running). A missing file is fine.
void DeleteNowOrAtRestart(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (!DeleteFileW(path.c_str())) MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void RemoveWorkFolder(const std::wstring& folder) {
    DeleteNowOrAtRestart(folder + L"\\" + kUninstaller);
    DeleteNowOrAtRestart(folder + L"\\" + kSelf);
    if (!RemoveDirectoryW(folder.c_str()))
        MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

int Fail(const std::wstring& arguments, const std::wstring& what) {
    if (!Silent(arguments)) {
        const std::wstring text = what + L" (error " + std::to_wstring(GetLastError()) + L")";
        MessageBoxW(nullptr, text.c_str(), L"Mendwell uninstall", MB_ICONSTOP | MB_OK);
    }
    return kExitNotRemoved;
}

int Run() {
    const std::wstring arguments = Arguments();
    const std::wstring installFolder = OwnFolder();
    if (installFolder.empty()) return Fail(arguments, L"The install folder cannot be told");
    const std::wstring uninstaller = installFolder + L"\\" + kUninstaller;
    if (GetFileAttributesW(uninstaller.c_str()) == INVALID_FILE_ATTRIBUTES)
        return Fail(arguments, L"The uninstaller " + uninstaller + L" is missing");

    const std::wstring work = MakeWorkFolder();
    if (work.empty()) return Fail(arguments, L"No temporary folder can be made");
    const std::wstring copy = work + L"\\" + kUninstaller;
    if (!CopyFileW(uninstaller.c_str(), copy.c_str(), TRUE)) {
        const int code = Fail(arguments, L"The uninstaller cannot be copied");
        RemoveWorkFolder(work);
        return code;
    }

    // "_?=" comes last and unquoted: the uninstaller takes the rest of the line as the folder.
    std::wstring command = L"\"" + copy + L"\" ";
    if (!arguments.empty()) command += arguments + L" ";
    command += L"_?=" + installFolder;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, work.c_str(),
                        &startup, &started)) {
        const int code = Fail(arguments, L"The uninstaller cannot be started");
        RemoveWorkFolder(work);
        return code;
    }
    mendwell::UniqueHandle thread(started.hThread);
    mendwell::UniqueHandle process(started.hProcess);
    DWORD exitCode = static_cast<DWORD>(kExitNotRemoved);
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exitCode)) {
        exitCode = static_cast<DWORD>(kExitNotRemoved);
    }
    process.reset();
    thread.reset();
    RemoveWorkFolder(work);
    return static_cast<int>(exitCode);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
