// A peak limiter with an instant attack and an exponential release, per stereo frame.
#include "audio/mix_limiter.hpp"

#include <algorithm>
#include <cmath>

#include "audio/audio_format.hpp"

namespace tessarix {
namespace {

static_assert(audio_channel_count == 2, "the limiter links the gain of a stereo pair");

float finite_or_silence(float sample) noexcept { return std::isfinite(sample) ? sample : 0.0f; }

// One frame of release. The exponential step alone would stall a few float steps short of 1 (it rounds to
// nothing there), so a tiny linear step brings the gain home exactly and the mix is bit-exact again.
float released(float gain) noexcept {
    constexpr float rate = 1.0f / static_cast<float>(limiter_release_frames);
    constexpr float least_step = 1.0e-7f;
    return std::min(1.0f, gain + (1.0f - gain) * rate + least_step);
}

}  // namespace

void limit_mix(MixLimiter& limiter, float* samples, int frames) noexcept {
    float gain = limiter.gain;
    for (int frame = 0; frame < frames; ++frame, samples += audio_channel_count) {
        const float left = finite_or_silence(samples[0]);
        const float right = finite_or_silence(samples[1]);
        const float peak = std::max(std::abs(left), std::abs(right));
        if (gain < 1.0f) gain = released(gain);
        if (peak * gain > limiter_ceiling) gain = limiter_ceiling / peak;
        samples[0] = left * gain;
        samples[1] = right * gain;
    }
    limiter.gain = gain;
}

}  // namespace tessarix
