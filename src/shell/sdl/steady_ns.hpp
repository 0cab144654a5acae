// The clock the Linux audio outputs stamp their pulls with, so the game thread can tell an output gone quiet.
#pragma once

#include <chrono>
#include <cstdint>

namespace tessarix {

[[nodiscard]] inline std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace tessarix
