// Shared by the audio tests: reference decodes of clips made without the mixer, a layer whose mixer a
// null device pulls, and a sample-by-sample comparison that names the first difference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "audio/audio_layer.hpp"
#include "audio/stb_vorbis_api.hpp"
#include "game/sound.hpp"
#include "platform/null_audio_device.hpp"

namespace tessarix::testing {

inline constexpr int stereo = 2;
inline constexpr std::uint64_t block_frames = 240;  // how often the mixer takes new plays

// The whole clip as stb_vorbis gives it in floats, decoded in one call on a decoder of its own.
inline std::vector<float> decode_clip_floats(std::span<const std::uint8_t> bytes) {
    int error = 0;
    stb_vorbis* stream = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, nullptr);
    if (stream == nullptr) return {};
    const auto capacity = (static_cast<std::size_t>(stb_vorbis_stream_length_in_samples(stream)) + 4096) * stereo;
    std::vector<float> samples(capacity);
    const int frames =
        stb_vorbis_get_samples_float_interleaved(stream, stereo, samples.data(), static_cast<int>(capacity));
    stb_vorbis_close(stream);
    samples.resize(static_cast<std::size_t>(frames) * stereo);
    return samples;
}

// The whole clip as stb_vorbis's own one-call decoder gives it: 16-bit samples.
inline std::vector<short> decode_clip_shorts(std::span<const std::uint8_t> bytes) {
    int channels = 0;
    short* output = nullptr;
    const int frames =
        stb_vorbis_decode_memory(bytes.data(), static_cast<int>(bytes.size()), &channels, nullptr, &output);
    if (frames < 0 || channels != stereo) {
        std::free(output);
        return {};
    }
    std::vector<short> samples(output, output + static_cast<std::size_t>(frames) * stereo);
    std::free(output);
    return samples;
}

// stb_vorbis's float-to-16-bit conversion, step for step: rounding by adding a magic number, then clipping.
inline short to_stb_short(float sample) {
    constexpr float magic = 1.5f * (1 << (23 - 15)) + 0.5f / (1 << 15);
    constexpr int addend = ((150 - 15) << 23) + (1 << 22);
    const float rounded = sample + magic;
    int bits = 0;
    static_assert(sizeof bits == sizeof rounded);
    std::memcpy(&bits, &rounded, sizeof bits);  // std::bit_cast, which Emscripten 3.1.6's libc++ lacks
    const int value = bits - addend;
    return static_cast<short>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

inline std::vector<float> builtin_clip_reference(std::size_t clip_index) {
    return decode_clip_floats(builtin_clip_bytes()[clip_index]);
}

// Equal to the last bit (-0 and +0 alike), or the first sample that differs.
inline ::testing::AssertionResult same_samples(std::span<const float> actual, std::span<const float> expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " samples, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " (frame " << i / stereo << "): " << actual[i] << ", expected " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::uint64_t next_block_start(std::uint64_t frame) {
    return (frame + block_frames - 1) / block_frames * block_frames;
}

// The built-in clips in a layer, its mixer pulled by a null device. Everything pulled is kept in `output`.
struct MixerRig {
    MixerRig() {
        const ClipBytes bytes = builtin_clip_bytes();
        for (std::size_t i = 0; i < sound_clip_count; ++i) clips[i] = load_clip(audio, bytes[i]).clip;
        if (device.open(audio_device_request(audio))) ADD_FAILURE() << "the null device did not open";
        device.start();
    }

    // Pulls `frames` frames in device buffers of at most `buffer_frames`.
    void pull(std::uint64_t frames, int buffer_frames = 256) {
        while (frames > 0) {
            const int chunk =
                static_cast<int>(std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(buffer_frames)));
            const std::span<const float> pulled = device.pull(chunk);
            output.insert(output.end(), pulled.begin(), pulled.end());
            frames -= static_cast<std::uint64_t>(chunk);
        }
    }

    [[nodiscard]] std::uint64_t frames_pulled() const { return output.size() / stereo; }

    // `frames` frames of the output from frame `first` on.
    [[nodiscard]] std::span<const float> output_frames(std::uint64_t first, std::uint64_t frames) const {
        return std::span<const float>(output).subspan(first * stereo, frames * stereo);
    }

    AudioLayer audio;
    NullAudioDevice device;  // declared after the layer, so it closes before the mixer goes
    std::array<ClipHandle, sound_clip_count> clips{};
    std::vector<float> output;
};

}  // namespace tessarix::testing
