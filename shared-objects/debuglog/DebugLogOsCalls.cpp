#include "debuglog/DebugLogOsCalls.h"

#include <cstdlib>

#include "debuglog/DebugLogWindow.h"

namespace {

__time64_t CurrentTime() { return _time64(nullptr); }

const DebugLogOsCalls kDefaults = {
    &std::malloc, &CurrentTime, &LoadLibraryA, &RegisterLogWindowClass, &CreateThread, &PostThreadMessageA, &GetMessageA,
    &CloseHandle,
};

DebugLogOsCalls s_calls = kDefaults;

template <typename Call>
void SetOrDefault(Call& target, Call given, Call fallback) {
    target = given ? given : fallback;
}

}  // namespace

const DebugLogOsCalls& DebugLogOsCalls::Get() { return s_calls; }

const DebugLogOsCalls& DebugLogOsCalls::Defaults() { return kDefaults; }

void DebugLogOsCalls::Set(const DebugLogOsCalls& calls) {
    SetOrDefault(s_calls.allocate, calls.allocate, kDefaults.allocate);
    SetOrDefault(s_calls.now, calls.now, kDefaults.now);
    SetOrDefault(s_calls.loadLibrary, calls.loadLibrary, kDefaults.loadLibrary);
    SetOrDefault(s_calls.registerWindowClass, calls.registerWindowClass, kDefaults.registerWindowClass);
    SetOrDefault(s_calls.createThread, calls.createThread, kDefaults.createThread);
    SetOrDefault(s_calls.postThreadMessage, calls.postThreadMessage, kDefaults.postThreadMessage);
    SetOrDefault(s_calls.getMessage, calls.getMessage, kDefaults.getMessage);
    SetOrDefault(s_calls.closeHandle, calls.closeHandle, kDefaults.closeHandle);
}
