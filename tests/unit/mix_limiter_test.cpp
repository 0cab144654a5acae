// The limiter on hand-made stereo frames: what stays under its ceiling passes bit for bit; an overload is brought
// to the ceiling on its own frame, both channels by one gain; the gain then comes back over tens of milliseconds,
// all the way; samples that are not numbers come out as silence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/audio_format.hpp"
#include "audio/mix_limiter.hpp"

namespace tessarix {
namespace {

constexpr int frames_a_millisecond = audio_sample_rate / 1000;

std::vector<float> steady(int frames, float left, float right) {
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) samples.insert(samples.end(), {left, right});
    return samples;
}

// The gain the limiter gave frame `frame`, read off its louder channel.
float gain_at(const std::vector<float>& out, const std::vector<float>& in, int frame) {
    const auto i = static_cast<std::size_t>(frame) * 2;
    return std::abs(in[i]) >= std::abs(in[i + 1]) ? out[i] / in[i] : out[i + 1] / in[i + 1];
}

TEST(MixLimiter, PassesEverythingUnderTheCeilingBitForBit) {
    std::vector<float> in;
    for (int i = 0; i < 4800; ++i) {
        in.push_back(limiter_ceiling * std::sin(0.05f * static_cast<float>(i)));
        in.push_back(-0.5f * std::cos(0.031f * static_cast<float>(i)));
    }
    std::vector<float> out = in;
    MixLimiter limiter;
    limit_mix(limiter, out.data(), 4800);
    EXPECT_EQ(out, in);
    EXPECT_EQ(limiter.gain, 1.0f);
}

TEST(MixLimiter, BringsAnOverloadToTheCeilingOnItsOwnFrameWithOneGainForBothChannels) {
    std::vector<float> in = steady(10, 0.5f, 0.25f);
    const std::vector<float> loud = steady(10, -2.0f, 1.0f);
    in.insert(in.end(), loud.begin(), loud.end());
    std::vector<float> out = in;
    MixLimiter limiter;
    limit_mix(limiter, out.data(), 20);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 20), std::vector<float>(in.begin(), in.begin() + 20));
    EXPECT_FLOAT_EQ(out[20], -limiter_ceiling) << "the first loud frame, at once";
    EXPECT_FLOAT_EQ(out[21], limiter_ceiling / 2) << "its quieter channel, by the same gain";
    for (int i = 10; i < 20; ++i) EXPECT_LE(std::abs(out[2 * i]), limiter_ceiling * (1 + 1e-6f)) << i;
}

// After a 6 dB overload the sum falls back to a level the limiter would let through: the gain rises smoothly,
// neither at once (a clipper) nor so slowly that the next hit is still quieter, and then the mix is exact again.
TEST(MixLimiter, RecoversOverTensOfMillisecondsAllTheWayBack) {
    constexpr int quiet_frames = 500 * frames_a_millisecond;
    std::vector<float> in = steady(1, 2.0f, 2.0f);
    const std::vector<float> quiet = steady(quiet_frames, 0.5f, -0.5f);
    in.insert(in.end(), quiet.begin(), quiet.end());
    std::vector<float> out = in;
    MixLimiter limiter;
    limit_mix(limiter, out.data(), quiet_frames + 1);

    const float after_overload = gain_at(out, in, 1);
    EXPECT_LT(after_overload, 0.5f);
    for (int frame = 2; frame <= quiet_frames; ++frame) {
        ASSERT_GE(gain_at(out, in, frame), gain_at(out, in, frame - 1)) << "frame " << frame;
        ASSERT_LT(gain_at(out, in, frame) - gain_at(out, in, frame - 1), 0.001f) << "frame " << frame;
    }
    EXPECT_LT(gain_at(out, in, 10 * frames_a_millisecond), 0.7f) << "10 ms on: still coming back";
    EXPECT_GT(gain_at(out, in, 100 * frames_a_millisecond), 0.9f) << "100 ms on: nearly back";
    EXPECT_EQ(out[2 * quiet_frames], 0.5f) << "half a second on: exact";
    EXPECT_EQ(limiter.gain, 1.0f);
}

TEST(MixLimiter, SamplesThatAreNotFiniteComeOutAsSilenceAndLeaveTheGainAlone) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    std::vector<float> out = {nan, 0.5f, infinity, -infinity, 0.25f, -0.75f};
    MixLimiter limiter;
    limit_mix(limiter, out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.0f, 0.25f, -0.75f}));
    EXPECT_EQ(limiter.gain, 1.0f);
}

}  // namespace
}  // namespace tessarix
