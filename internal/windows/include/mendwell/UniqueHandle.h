#pragma once

#include <windows.h>

#include <utility>

namespace mendwell {

// The one owner of a Windows object handle of some kind: move-only, and the handle is given to
// Close exactly once (when the owner goes, is reset or is assigned over), also when Close fails.
// `Invalid` is the value that means "no handle" for this kind; the owner never closes it.
//
//     UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
//     if (!event) return 0;              // nothing to close
//     SetEvent(event.get());
//
// reset() closes the old handle first and then holds the new one; release() gives the handle
// to the caller, who then closes it; a moved-from owner is empty.
template <typename Handle, typename Traits>
class UniqueOwner {
public:
    UniqueOwner() noexcept = default;
    explicit UniqueOwner(Handle handle) noexcept : m_handle(handle) {}
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;
    UniqueOwner(UniqueOwner&& other) noexcept : m_handle(other.release()) {}
    UniqueOwner& operator=(UniqueOwner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueOwner() { reset(); }

    Handle get() const noexcept { return m_handle; }
    bool valid() const noexcept { return m_handle != Traits::Invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Closes the held handle (if any) and holds `handle` instead. The member is invalidated
    // before Close runs, so nothing is ever closed twice.
    void reset(Handle handle = Traits::Invalid()) noexcept {
        Handle old = std::exchange(m_handle, handle);
        if (old != Traits::Invalid()) Traits::Close(old);
    }
    [[nodiscard]] Handle release() noexcept { return std::exchange(m_handle, Traits::Invalid()); }

    // For functions that write a handle through a pointer: closes what is held first.
    Handle* put() noexcept {
        reset();
        return &m_handle;
    }

private:
    Handle m_handle = Traits::Invalid();
};

struct KernelHandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    static void Close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};

// Files: CreateFile reports failure with INVALID_HANDLE_VALUE, not null.
struct FileHandleTraits {
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};

struct ModuleTraits {
    static HMODULE Invalid() noexcept { return nullptr; }
    static void Close(HMODULE module) noexcept { ::FreeLibrary(module); }
};

// Events, threads, mutexes, semaphores, timers, processes: null means none.
using UniqueHandle = UniqueOwner<HANDLE, KernelHandleTraits>;
// A file opened with CreateFile.
using UniqueFile = UniqueOwner<HANDLE, FileHandleTraits>;
// A library loaded with LoadLibrary.
using UniqueModule = UniqueOwner<HMODULE, ModuleTraits>;

}  // namespace mendwell
