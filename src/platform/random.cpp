// PCG32 and unbiased bounded draws.
#include "platform/random.hpp"

namespace tessarix {

namespace {
constexpr std::uint64_t pcg_multiplier = 6364136223846793005ull;
}

Rng make_rng(std::uint64_t seed, std::uint64_t stream) {
    Rng rng{0, (stream << 1u) | 1u};
    (void)next_u32(rng);
    rng.state += seed;
    (void)next_u32(rng);
    return rng;
}

std::uint32_t next_u32(Rng& rng) {
    const std::uint64_t old = rng.state;
    rng.state = old * pcg_multiplier + rng.increment;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<std::uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u));
}

std::uint32_t uniform_below(Rng& rng, std::uint32_t n) {
    // Values below 2^32 mod n would make the low residues more likely: draw again.
    const std::uint32_t threshold = (0u - n) % n;
    for (;;) {
        const std::uint32_t r = next_u32(rng);
        if (r >= threshold) return r % n;
    }
}

}  // namespace tessarix
