#pragma once

#include <windows.h>

#include "mendwell/UniqueHandle.h"

namespace mendwell {

// A window destroyed with DestroyWindow when its owner goes, unless it is already gone (the
// user closed it, or its procedure destroyed it). DestroyWindow works only on the thread that
// made the window, so an owner of this kind lives and dies on that thread.
struct WindowTraits {
    static HWND Invalid() noexcept { return nullptr; }
    static void Close(HWND window) noexcept {
        if (::IsWindow(window)) ::DestroyWindow(window);
    }
};

using UniqueWindow = UniqueOwner<HWND, WindowTraits>;

}  // namespace mendwell
