#pragma once

#include <windows.h>

#include <memory>

// Common ground of Tempora.dll's public headers: the export macro and the owner of a kernel
// handle that its classes hold.
//
// Tempora's own sources are built with TEMPORA_BUILD and export the classes; hosts, the
// executive and tests of other modules import them.
#if defined(TEMPORA_BUILD)
#define TEMPORA_API __declspec(dllexport)
#else
#define TEMPORA_API __declspec(dllimport)
#endif

// Closes the handle that a TemporaHandle holds; a null handle is left alone.
struct TemporaHandleCloser {
    void operator()(HANDLE handle) const noexcept {
        if (handle) ::CloseHandle(handle);
    }
};

// The one owner of a kernel handle (an event, a waitable timer): move-only, and the handle is
// closed exactly once, when the owner goes or is reset. Holds null for "no handle"; the
// Windows calls that make events and timers report failure with null as well.
using TemporaHandle = std::unique_ptr<void, TemporaHandleCloser>;
