#pragma once

namespace mendwell {

// A FILETIME counts 100-nanosecond ticks since 1601-01-01 00:00 UTC; this is its count at
// 1970-01-01 00:00 UTC, where the C runtime's and the product's seconds and milliseconds start.
constexpr long long kFileTimeTicksAt1970 = 116444736000000000LL;

}  // namespace mendwell
