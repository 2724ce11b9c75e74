/*
 * Supplies the default call table and points the seam at it, so Get() works without any setup.
 */
#include "debuglog/DebugLogOsCalls.h"

#include <cstdlib>

#include "debuglog/DebugLogWindow.h"

namespace {

__time64_t CurrentTime() { return _time64(nullptr); }

// Entries are positional and must follow the struct's field order.
const DebugLogOsCalls kDefaults = {
    &std::malloc, &CurrentTime, &LoadLibraryA, &RegisterLogWindowClass, &CreateThread, &PostThreadMessageA, &GetMessageA,
    &CloseHandle,
};

}  // namespace

mendwell::Seam<const DebugLogOsCalls*> DebugLogOsCalls::s_inUse{&kDefaults};

const DebugLogOsCalls& DebugLogOsCalls::Defaults() { return kDefaults; }
