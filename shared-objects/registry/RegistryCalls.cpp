/*
 * Keeps the module's one pointer to the registry call table in use, which starts at advapi32's
 * functions; a swap returns the pointer it replaces, so that the caller can put it back.
 */
#include "registry/RegistryCalls.h"

#include "mendwell/Seam.h"

namespace mendwell {
namespace registry {

namespace {

// Entries are matched by position, so their order must follow the fields of RegistryCalls.
const RegistryCalls kSystemCalls = {
    &::RegCreateKeyExA, &::RegOpenKeyExA,  &::RegQueryValueExA,
    &::RegSetValueExA,  &::RegEnumKeyExA,  &::RegCloseKey,
    &::RegDeleteKeyA,   &::RegQueryInfoKeyA, &::RegNotifyChangeKeyValue,
    &::RegDeleteValueA, &::RegEnumValueA,
};

mendwell::Seam<const RegistryCalls*> s_active{&kSystemCalls};

}  // namespace

const RegistryCalls& SystemRegistryCalls() noexcept { return kSystemCalls; }

const RegistryCalls& ActiveRegistryCalls() noexcept {
    return *s_active.get();
}

const RegistryCalls* ExchangeRegistryCalls(const RegistryCalls* calls) noexcept {
    return s_active.Exchange(calls ? calls : &kSystemCalls);
}

}  // namespace registry
}  // namespace mendwell
