/*
 * Starts regsvr32 children and reads HKEY_CLASSES_ROOT so that a test can change the COM
 * registration and have it put back. Constructors of the two state classes record what is
 * registered, through ReadClassesText and ClassesKeyExists; their destructors compare with that
 * record and register or unregister through RunRegsvr32 or RunOtherRegsvr32, both of which end in
 * RunChildProcess. The state lives in the registry, so a state object must exist before the test's
 * first change and outlive its last.
 */
#include "ComRegistrationState.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <oleauto.h>
#include <comcat.h>

#include "TemporaGuids.h"

namespace comtest {

// Cuts the program's path after its last backslash: C:\b\x64\bin\t.exe gives C:\b\x64\bin\.
// Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::string BinDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

std::string TemporaPath() { return BinDir() + "Tempora.dll"; }

std::string TypeLibraryPath() { return BinDir() + "Tempora.tlb"; }

int RunChildProcess(const std::string& commandLine, const char* folder) {
    // The child's standard handles are NUL, never the test's own: a Wine system process that
    // the child starts (the desktop, a service) inherits them and may outlive the test, and it
    // must not hold ctest's output pipe open after the test has ended.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                             nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open NUL (error " << GetLastError() << ")";
        return -1;
    }
    // CreateProcessA takes a writable command line, so it gets a copy.
    std::string command = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION process = {};
    // With no application name, the program is the command line's first token, so a path with
    // spaces must come quoted. Handle inheritance has to be on for the NUL handles to reach the
    // child.
    BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  folder, &startup, &process);
    // Saved before CloseHandle, which may overwrite the thread's last error.
    DWORD startError = GetLastError();
    CloseHandle(nul);
    if (!started) {
        ADD_FAILURE() << "cannot run " << command << " (error " << startError << ")";
        return -1;
    }
    CloseHandle(process.hThread);
    // Stays -1 when the wait fails or times out; the 1 given to TerminateProcess is not what the
    // caller sees.
    DWORD exitCode = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << command << " did not end";
        TerminateProcess(process.hProcess, 1);
    } else {
        GetExitCodeProcess(process.hProcess, &exitCode);
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

int RunRegsvr32(const std::string& arguments) {
    return RunChildProcess("regsvr32.exe /s " + arguments, nullptr);
}

std::string OtherTemporaPath() {
    const char* other = sizeof(void*) == 8 ? "x86" : "x64";
    const std::string relative = BinDir() + "..\\..\\" + other + "\\bin\\Tempora.dll";
    char full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full) : relative;
}

int RunOtherRegsvr32(const std::string& arguments, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    char folder[MAX_PATH] = {};
    std::string program;
    if (sizeof(void*) == 8) {
        if (!GetSystemWow64DirectoryA(folder, MAX_PATH)) {
            ADD_FAILURE() << "no 32-bit system folder (error " << GetLastError() << ")";
            return -1;
        }
        program = std::string(folder) + "\\regsvr32.exe";
    } else {
        // A 32-bit program's System32 is the 32-bit one; "sysnative" names the real one.
        GetWindowsDirectoryA(folder, MAX_PATH);
        program = std::string(folder) + "\\sysnative\\regsvr32.exe";
    }
    return RunChildProcess("\"" + program + "\" /s " + arguments, nullptr);
}

std::string Text(const GUID& guid) {
    // A GUID in registry form takes 38 characters and a terminator, so 64 is ample.
    wchar_t wide[64] = {};
    StringFromGUID2(guid, wide, 64);
    char text[64] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

GUID TypeLibraryId() {
    const std::string path = TypeLibraryPath();
    const std::wstring widePath(path.begin(), path.end());
    GUID id = GUID_NULL;
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library without registering it, so asking for the identifier leaves
    // the recorded state unchanged. On failure the caller gets GUID_NULL.
    if (FAILED(LoadTypeLibEx(widePath.c_str(), REGKIND_NONE, &library))) {
        ADD_FAILURE() << "cannot load " << path;
        return id;
    }
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        id = attributes->guid;
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return id;
}

REGSAM OtherView() { return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

bool ClassesKeyExists(const std::string& path, REGSAM view) {
    HKEY key = nullptr;
    // A key that exists but cannot be opened for reading also counts as missing.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool ReadClassesText(const std::string& path, const char* name, std::string* text, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    char data[1024] = {};
    // Keeps the last zero byte out of the registry's reach, so a value stored without a terminator
    // still ends. Data over 1023 bytes makes the query fail, and the function returns false.
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // On failure `*text` is left as it was, so a state object's m_server stays empty.
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    *text = data;
    return true;
}

namespace {

std::string ClassKey() { return "CLSID\\" + Text(CLSID_Scheduler_COMObject); }

std::string TypeLibraryKey() { return "TypeLib\\" + Text(TypeLibraryId()); }

std::string CategoryKey() { return "Component Categories\\" + Text(CATID_Executive); }

// The other architecture's entry of the type library, and its kind.
SYSKIND OtherSysKind() { return sizeof(void*) == 8 ? SYS_WIN32 : SYS_WIN64; }

// Version 1.0, locale 0 and the platform, matching the 1, 0, 0 and SYSKIND given to
// UnRegisterTypeLib.
std::string OtherTypeLibraryEntry() {
    return TypeLibraryKey() + (sizeof(void*) == 8 ? "\\1.0\\0\\win32" : "\\1.0\\0\\win64");
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

ComRegistrationState::ComRegistrationState()
    : m_server(),
      m_classRegistered(ReadClassesText(ClassKey() + "\\InprocServer32", nullptr, &m_server)),
      m_typeLibraryRegistered(ClassesKeyExists(TypeLibraryKey())),
      m_categoryRegistered(ClassesKeyExists(CategoryKey())) {}

ComRegistrationState::~ComRegistrationState() {
    // A recorded server whose file has since gone cannot be registered again, so the class is then
    // unregistered instead.
    if (m_classRegistered && FileExists(m_server)) {
        EXPECT_EQ(0, RunRegsvr32("\"" + m_server + "\"")) << "restoring " << m_server;
    } else {
        EXPECT_EQ(0, RunRegsvr32("/u \"" + TemporaPath() + "\""));
    }
    // Comes after the regsvr32 run, so that a type library entry written by that run is withdrawn
    // too; the same order holds for the category below.
    if (!m_typeLibraryRegistered) {
        UnRegisterTypeLib(TypeLibraryId(), 1, 0, 0, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    }
    if (!m_categoryRegistered) {
        // Fails if the thread already has COM in another apartment mode. COM is usable then, so
        // the work goes on, but only a successful call, S_FALSE included, may be balanced by
        // CoUninitialize.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ICatRegister* categories = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr,
                                       CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                       reinterpret_cast<void**>(&categories)))) {
            CATID executive = CATID_Executive;
            categories->UnRegisterCategories(1, &executive);
            categories->Release();
        }
        if (SUCCEEDED(com)) CoUninitialize();
    }
}

// The class is looked up in the other view, but the type library in the test's own: its entries
// are told apart by their win32 or win64 subkey.
OtherViewRegistrationState::OtherViewRegistrationState()
    : m_server(),
      m_classRegistered(
          ReadClassesText(ClassKey() + "\\InprocServer32", nullptr, &m_server, OtherView())),
      m_typeLibraryRegistered(ClassesKeyExists(OtherTypeLibraryEntry())) {}

OtherViewRegistrationState::~OtherViewRegistrationState() {
    if (m_classRegistered && FileExists(m_server)) {
        EXPECT_EQ(0, RunOtherRegsvr32("\"" + m_server + "\"")) << "restoring " << m_server;
    } else if (ClassesKeyExists(ClassKey(), OtherView())) {
        EXPECT_EQ(0, RunOtherRegsvr32("/u \"" + OtherTemporaPath() + "\""));
    }
    if (!m_typeLibraryRegistered && ClassesKeyExists(OtherTypeLibraryEntry())) {
        // The SYSKIND limits the removal to the other architecture's entry, leaving the test's own
        // in place.
        UnRegisterTypeLib(TypeLibraryId(), 1, 0, 0, OtherSysKind());
    }
}

}  // namespace comtest
