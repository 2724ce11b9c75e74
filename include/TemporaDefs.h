#pragma once

#include <windows.h>

#include <memory>

// Common ground of Tempora.dll's public headers: the export macro, and the type in which an
// exported class holds a kernel handle.
//
// Tempora's own sources are built with TEMPORA_BUILD and export the classes; hosts, the
// executive and tests of other modules import them.
#if defined(TEMPORA_BUILD)
#define TEMPORA_API __declspec(dllexport)
#else
#define TEMPORA_API __declspec(dllimport)
#endif

// The member type of an exported class that owns a kernel handle (an event, a waitable
// timer): move-only, the handle closed exactly once, when the owner goes or is reset; null
// means "no handle", as the Windows calls that make events and timers report failure.
//
// Why a type of its own: a public header may not include the project's internal headers, so
// an exported class cannot name the shared owner mendwell::UniqueHandle (internal/include/
// mendwell/UniqueHandle.h), which every other handle of Tempora's sources is held in. This is
// its public twin, kept for members only: it is exactly one HANDLE wide, like the shared owner
// (Tempora's sources check that at compile time), so that the layout of the exported classes
// is the one hosts were built with, and it has the shared owner's get(), reset(), release()
// and test for "holds a handle". Locals and members of internal classes use the shared owner.
struct TemporaHandleCloser {
    void operator()(HANDLE handle) const noexcept {
        if (handle) ::CloseHandle(handle);
    }
};
using TemporaHandle = std::unique_ptr<void, TemporaHandleCloser>;
