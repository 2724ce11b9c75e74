/*
 * Swaps a call table in on construction and puts the one it displaced back on destruction.
 */
#include "registry/ScopedRegistryCalls.h"

namespace mendwell {
namespace registry {

ScopedRegistryCalls::ScopedRegistryCalls(const RegistryCalls& calls) noexcept
    : m_previous(ExchangeRegistryCalls(&calls)) {}

ScopedRegistryCalls::~ScopedRegistryCalls() { ExchangeRegistryCalls(m_previous); }

}  // namespace registry
}  // namespace mendwell
