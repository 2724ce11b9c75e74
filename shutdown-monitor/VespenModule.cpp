#include "VespenModule.h"

#include <atomic>

namespace {

// Written at process attach and detach, read by the monitor thread.
std::atomic<HINSTANCE> s_instance{nullptr};

HMODULE ModuleOfThisCode(DWORD extraFlags) {
    HMODULE holder = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extraFlags,
                       reinterpret_cast<LPCSTR>(&ModuleOfThisCode), &holder);
    return holder;
}

}  // namespace

HINSTANCE VespenModule::Instance() {
    if (HINSTANCE recorded = s_instance.load()) return recorded;
    HMODULE holder = ModuleOfThisCode(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    return holder ? holder : GetModuleHandleA(nullptr);
}

HINSTANCE VespenModule::Instance(HINSTANCE instance) {
    s_instance.store(instance);
    return instance;
}

void VespenModule::PinForProcessLifetime() {
    // A pinned module is never unloaded, whatever FreeLibrary calls follow; nothing to close.
    ModuleOfThisCode(GET_MODULE_HANDLE_EX_FLAG_PIN);
}
