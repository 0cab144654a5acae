// The mix's last stage on the audio thread: keeps the sum of the voices under full scale, so overlapping hits
// never clip, and leaves a mix that stays under it untouched, sample for sample.
#pragma once

namespace tessarix {

// The loudest sample the limiter lets out: -0.3 dBFS, headroom for the peaks between samples that a
// resampler after the mixer (an output at 44.1 kHz) can make. A lone clip (peaks about 0.73) never reaches it.
inline constexpr float limiter_ceiling = 0.966f;
// How fast the gain comes back once the sum is quiet again: a time constant of 50 ms, slow enough that the
// gain's rise is not heard as a swell on every crest, quick enough that the next hit is not left quieter.
inline constexpr int limiter_release_frames = 2400;

// One gain for both channels, so the limiter never moves a sound sideways.
struct MixLimiter {
    float gain = 1.0f;  // 1: at rest, the mix passes bit for bit
};

// Brings `frames` interleaved stereo frames of summed voices under the ceiling, in place. No look-ahead, so no
// latency: the gain falls at once, on the frame that would pass the ceiling, to what brings that frame to it,
// and recovers towards 1 over limiter_release_frames. Samples that are not finite numbers (a damaged clip's)
// come out as silence and leave the gain alone.
void limit_mix(MixLimiter& limiter, float* samples, int frames) noexcept;

}  // namespace tessarix
