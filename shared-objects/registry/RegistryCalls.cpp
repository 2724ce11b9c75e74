#include "registry/RegistryCalls.h"

#include <atomic>

namespace mendwell {
namespace registry {

namespace {

const RegistryCalls kSystemCalls = {
    &::RegCreateKeyExA, &::RegOpenKeyExA,  &::RegQueryValueExA,
    &::RegSetValueExA,  &::RegEnumKeyExA,  &::RegCloseKey,
    &::RegDeleteKeyA,   &::RegQueryInfoKeyA, &::RegNotifyChangeKeyValue,
    &::RegDeleteValueA, &::RegEnumValueA,
};

std::atomic<const RegistryCalls*> s_active{&kSystemCalls};

}  // namespace

const RegistryCalls& SystemRegistryCalls() noexcept { return kSystemCalls; }

const RegistryCalls& ActiveRegistryCalls() noexcept {
    return *s_active.load(std::memory_order_acquire);
}

const RegistryCalls* ExchangeRegistryCalls(const RegistryCalls* calls) noexcept {
    return s_active.exchange(calls ? calls : &kSystemCalls, std::memory_order_acq_rel);
}

}  // namespace registry
}  // namespace mendwell
