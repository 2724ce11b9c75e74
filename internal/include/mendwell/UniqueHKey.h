#pragma once

#include <windows.h>

#include "mendwell/UniqueHandle.h"

namespace mendwell {

struct RegistryKeyTraits {
    static HKEY Invalid() noexcept { return nullptr; }
    // The result of RegCloseKey is of no use to anyone: the handle is gone either way.
    static void Close(HKEY key) noexcept { ::RegCloseKey(key); }
};

// The one owner of an open registry key: pointer-sized, move-only, closed exactly once. It may
// hold a predefined key (HKEY_CURRENT_USER): closing one of those is harmless.
using UniqueHKey = UniqueOwner<HKEY, RegistryKeyTraits>;

static_assert(sizeof(UniqueHKey) == sizeof(HKEY), "a key owner is one handle wide");

}  // namespace mendwell
