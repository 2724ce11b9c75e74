#pragma once

#include "mendwell/Seam.h"
#include "registry/RegistryCalls.h"

namespace mendwell {
namespace registry {

// Puts a table of registry calls in place for the object's lifetime, and the table in use
// before it back when it goes (a ScopedOverride of the module's table): for tests that make a
// call fail and for benchmarks that count calls.
//
//     RegistryCalls calls = SystemRegistryCalls();
//     calls.setValue = &RefuseEveryWrite;
//     ScopedRegistryCalls refusing(calls);
//     EXPECT_EQ(registry.SetValue("Name", REG_SZ, data, size), 0);
//
// The replacement holds for every thread of the module that makes it (see RegistryCalls.h):
// a test program reaches the calls of the objects linked into it. Make it before the threads
// that are to see it start and destroy it after they have ended; objects nest, the inner one
// going first. `calls` must outlive the object; every entry must be set.
class ScopedRegistryCalls : public ScopedOverride<const RegistryCalls*> {
public:
    explicit ScopedRegistryCalls(const RegistryCalls& calls) noexcept
        : ScopedOverride(&ExchangeRegistryCalls, &calls) {}
};

}  // namespace registry
}  // namespace mendwell
