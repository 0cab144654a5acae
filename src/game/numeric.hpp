// Float-to-integer conversions that truncate toward zero and saturate instead of overflowing.
#pragma once

#include <cstdint>
#include <limits>

namespace tessarix {

// Negative values and NaN give 0; values past the type's range give its largest value.
template <typename Unsigned>
[[nodiscard]] constexpr Unsigned saturating_cast(float value) {
    constexpr Unsigned largest = std::numeric_limits<Unsigned>::max();
    // 2^digits is exact in float for every unsigned width, unlike the largest value itself.
    constexpr float limit = static_cast<float>(largest / 2 + 1) * 2.0f;
    if (!(value > 0.0f)) return 0;
    if (value >= limit) return largest;
    return static_cast<Unsigned>(value);
}

}  // namespace tessarix
