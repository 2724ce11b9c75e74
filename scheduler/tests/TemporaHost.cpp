// A minimal host of the scheduler executive that imports nothing of the project: it finds the
// class by its ProgID and lets the COM runtime load the registered Tempora.dll. The host test
// runs a copy of it from a folder without any of the project's DLLs, to see that the library's
// own imports are found beside the library.
//
//   tempora_host.exe EXPECTED-SERVER-PATH
//
// Exit code 0 when everything went as a host expects, otherwise the number of the step that
// failed (printed with its details). The host gives itself a private HKEY_CURRENT_USER, as the
// tests do, so that the engine's registry work leaves no trace.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "Executive.h"
#include "mendwell/ScratchUserHive.h"
#include "registry/RegistryAccess.h"
#include "TemporaGuids.h"

namespace {

int Fail(int step, const char* what, long detail) {
    std::printf("tempora_host: step %d failed: %s (%ld)\n", step, what, detail);
    return step;
}

// A private HKEY_CURRENT_USER for the life of the object, with "Setting" 60 so that the engine
// idles until it is stopped.
class PrivateUserHive {
public:
    PrivateUserHive()
        : m_hive("Software\\MendwellTests", "host-" + std::to_string(GetCurrentProcessId()),
                 mendwell::ScratchUserHive::EmptyParent::Remove) {
        if (!m_hive.ok()) return;
        mendwell::registry::UniqueKey scheduler;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Scheduler", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, scheduler.put(),
                            nullptr) == ERROR_SUCCESS) {
            const DWORD setting = 60;
            RegSetValueExA(scheduler.get(), "Setting", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&setting), sizeof setting);
        }
    }
    bool ok() const { return m_hive.ok(); }

private:
    mendwell::ScratchUserHive m_hive;
};

int RunHost(const char* expectedServer) {
    PrivateUserHive hive;
    if (!hive.ok()) return Fail(1, "private HKEY_CURRENT_USER", static_cast<long>(GetLastError()));

    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"TEMPORA.Scheduler_ComObject.1", &clsid);
    if (FAILED(hr) || !IsEqualCLSID(clsid, CLSID_Scheduler_COMObject)) {
        return Fail(2, "CLSIDFromProgID", hr);
    }
    IExecutive* executive = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_Executive,
                          reinterpret_cast<void**>(&executive));
    if (FAILED(hr) || !executive) return Fail(3, "CoCreateInstance", hr);

    char server[MAX_PATH] = {};
    HMODULE loaded = GetModuleHandleA("Tempora.dll");
    if (!loaded || !GetModuleFileNameA(loaded, server, MAX_PATH) ||
        lstrcmpiA(server, expectedServer) != 0) {
        std::printf("tempora_host: loaded '%s'\n", server);
        executive->Release();
        return Fail(4, "the registered Tempora.dll is loaded", 0);
    }

    int step = 0;
    if (executive->Start(nullptr) != 1) {
        step = Fail(5, "Start", 0);
    } else if (executive->ExecutiveType() != EXECUTIVETYPE_SCHEDULER) {
        step = Fail(6, "ExecutiveType", executive->ExecutiveType());
    } else if (executive->Stop() != 1) {
        step = Fail(7, "Stop", 0);
    }
    const ULONG remaining = executive->Release();
    if (step == 0 && remaining != 0) step = Fail(8, "Release", static_cast<long>(remaining));
    return step;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail(9, "usage: tempora_host EXPECTED-SERVER-PATH", argc);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return Fail(10, "CoInitializeEx", com);
    const int result = RunHost(argv[1]);
    CoUninitialize();
    if (result == 0) std::printf("tempora_host: ok\n");
    return result;
}
