// The browser's conversion from the mixer's 48 kHz to a context's rate: the same samples where the rates agree,
// a ramp kept a ramp at another rate, and no seam between one quantum and the next.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/audio_format.hpp"
#include "shell/web/rate_converter.hpp"

namespace tessarix {
namespace {

// A source whose left channel counts its frames and whose right is minus that.
struct Ramp {
    double next = 0.0;
    void operator()(float* out, int frames) {
        for (int i = 0; i < frames; ++i, next += 1.0) {
            out[2 * i] = static_cast<float>(next);
            out[2 * i + 1] = static_cast<float>(-next);
        }
    }
};

struct RateCase {
    int rate;
    int quantum;
};

class RateConversion : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateConversion, FollowsTheSourceAcrossQuanta) {
    const RateCase c = GetParam();
    RateConverter converter(c.rate);
    Ramp ramp;
    const double step = static_cast<double>(audio_sample_rate) / c.rate;
    std::vector<float> out(static_cast<std::size_t>(c.quantum) * 2);
    for (int quantum = 0, frame = 0; quantum < 50; ++quantum) {
        converter.convert(out.data(), c.quantum, ramp);
        for (int i = 0; i < c.quantum; ++i, ++frame) {
            const double expected = frame * step;
            ASSERT_NEAR(out[2 * i], expected, 1e-3 * (1 + expected)) << "frame " << frame;
            ASSERT_EQ(out[2 * i + 1], -out[2 * i]) << "frame " << frame;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WebAudio, RateConversion,
                         ::testing::Values(RateCase{48000, 128}, RateCase{44100, 128}, RateCase{96000, 128},
                                           RateCase{22050, 2048}, RateCase{8000, 128}));

TEST(RateConversion, PassesTheMixerRateThroughUnchanged) {
    EXPECT_TRUE(RateConverter(audio_sample_rate).passes_through());
    EXPECT_FALSE(RateConverter(44100).passes_through());
}

}  // namespace
}  // namespace tessarix
