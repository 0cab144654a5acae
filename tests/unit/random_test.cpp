// The game thread's generator: the same draws for a seed on every compiler, and no bias below n.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/random.hpp"

namespace tessarix {
namespace {

// The reference PCG32 sequence for seed 42 on stream 54.
TEST(Rng, MatchesTheReferenceSequence) {
    Rng rng = make_rng(42, 54);
    const std::array<std::uint32_t, 6> expected = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                                   0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (const std::uint32_t value : expected) EXPECT_EQ(next_u32(rng), value);
}

TEST(Rng, SeedsGiveDifferentSequences) {
    Rng a = make_rng(1);
    Rng b = make_rng(2);
    int same = 0;
    for (int i = 0; i < 64; ++i) same += next_u32(a) == next_u32(b) ? 1 : 0;
    EXPECT_LT(same, 2);
}

// Each value of 0..n-1 should come up n-th of the time; a chi-square bound far beyond chance.
TEST(Rng, UniformBelowIsEvenForSmallRanges) {
    for (const std::uint32_t n : {2u, 4u, 6u, 13u}) {
        Rng rng = make_rng(1234 + n);
        constexpr int draws = 60000;
        std::array<int, 16> counts{};
        for (int i = 0; i < draws; ++i) {
            const std::uint32_t value = uniform_below(rng, n);
            ASSERT_LT(value, n);
            ++counts[value];
        }
        const double expected = static_cast<double>(draws) / n;
        double chi_square = 0.0;
        for (std::uint32_t v = 0; v < n; ++v) chi_square += (counts[v] - expected) * (counts[v] - expected) / expected;
        EXPECT_LT(chi_square, 3.0 * n + 30.0) << "n = " << n;
    }
}

// With n just above 2^31, plain modulo would return the lower half twice as often as the upper half.
TEST(Rng, UniformBelowRejectsTheBiasedTail) {
    constexpr std::uint32_t n = 0x80000001u;
    Rng rng = make_rng(5);
    int upper_half = 0;
    constexpr int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const std::uint32_t value = uniform_below(rng, n);
        ASSERT_LT(value, n);
        upper_half += value >= n / 2 ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(upper_half) / draws, 0.5, 0.03);
}

TEST(Rng, UniformBelowOneIsAlwaysZero) {
    Rng rng = make_rng(3);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(uniform_below(rng, 1), 0u);
}

}  // namespace
}  // namespace tessarix
