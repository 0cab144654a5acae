// The mixer: on the audio thread, sums the sounding playbacks into an interleaved float stereo stream.
// It knows no device; whatever pulls audio calls mix(). It never allocates, locks or frees: playbacks
// arrive from the game thread through one queue and go back through another to be freed there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/audio_format.hpp"
#include "audio/mix_limiter.hpp"
#include "audio/playback.hpp"
#include "audio/spsc_queue.hpp"

namespace tessarix {

// Queued playbacks start only where a block of the output stream begins, so a play request waits at
// most this long (5 ms) inside the mixer, however large the device's buffers are.
inline constexpr int mixer_block_frames = 240;
inline constexpr std::size_t mixer_voice_count = 6;
inline constexpr std::size_t start_queue_capacity = 16;
// Between two reclaims by the game thread, the playbacks that can come back are those queued or sounding
// at the first (at most start_queue_capacity + mixer_voice_count) and the one pushed after it: with
// this much room the audio thread never finds the return queue full.
inline constexpr std::size_t retire_queue_capacity = 32;
static_assert(retire_queue_capacity >= start_queue_capacity + mixer_voice_count + 1);

struct MixerVoice {
    Playback* playback = nullptr;  // nullptr: the voice is free
    std::uint64_t started_at = 0;  // output frame where it started, to find the one sounding longest
};

struct Mixer {
    SpscQueue<Playback*, start_queue_capacity> starts;    // game thread to audio thread
    SpscQueue<Playback*, retire_queue_capacity> retired;  // audio thread to game thread, ended or cut off

    // The audio thread's alone from here on, until the device is closed.
    std::array<MixerVoice, mixer_voice_count> voices{};
    std::uint64_t frames_mixed = 0;  // frames produced so far: the output stream's clock
    MixLimiter limiter;
};

// Audio thread: writes the next `frames` interleaved stereo frames of the mix to `out`. A playback of a
// clip that is already sounding cuts that one off; with every voice busy, the one sounding longest
// gives way. Voices are summed unscaled times their volume, and only the sum is limited (mix_limiter.hpp):
// what stays under the limiter's ceiling comes out exactly as summed; a sum that is not a number comes out as 0.
void mix(Mixer& mixer, float* out, int frames) noexcept;

// mix() in the shape of an AudioPull callback, `mixer` being a Mixer.
void pull_mix(void* mixer, float* out, int frames) noexcept;

}  // namespace tessarix
