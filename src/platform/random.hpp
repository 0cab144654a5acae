// The game thread's random source: PCG32, reproducible for a seed on every compiler, unbiased below n.
#pragma once

#include <cstdint>

namespace tessarix {

// PCG-XSH-RR 64/32 (O'Neill). Small, fast, and fully specified, so a seed means the same draws everywhere.
struct Rng {
    std::uint64_t state = 0;
    std::uint64_t increment = 1;  // always odd
};

[[nodiscard]] Rng make_rng(std::uint64_t seed, std::uint64_t stream = 0x5851f42d4c957f2dull);
[[nodiscard]] std::uint32_t next_u32(Rng& rng);

// A uniform integer in 0 .. n-1 with no modulo bias (rejection below 2^32 mod n). n must be at least 1.
[[nodiscard]] std::uint32_t uniform_below(Rng& rng, std::uint32_t n);

// Provided by each backend: 64 bits from the operating system's random source.
[[nodiscard]] std::uint64_t os_random_seed();

}  // namespace tessarix
