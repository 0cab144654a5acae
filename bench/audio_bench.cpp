// How fast the mixer decodes and mixes the built-in clips, what a play costs the game thread, and how
// many frames pass between play_clip and the clip's first sample leaving the mixer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/audio_layer.hpp"
#include "audio/mix_limiter.hpp"
#include "audio/mixer.hpp"
#include "audio/stb_vorbis_api.hpp"
#include "game/sound.hpp"
#include "platform/null_audio_device.hpp"
#include "platform/random.hpp"

namespace tessarix {
namespace {

constexpr int stereo = 2;
constexpr double sample_rate = audio_sample_rate;

// The game's six clips in a layer whose mixer a null device pulls.
struct Rig {
    Rig() {
        const ClipBytes bytes = builtin_clip_bytes();
        for (std::size_t i = 0; i < sound_clip_count; ++i) clips[i] = load_clip(audio, bytes[i]).clip;
        (void)device.open(audio_device_request(audio));
        device.start();
    }

    AudioLayer audio;
    NullAudioDevice device;
    std::array<ClipHandle, sound_clip_count> clips{};
};

// Decoding and mixing, `range(0)` voices looping (so they sound throughout), pulled `range(1)` frames at a
// time. "times_real_time" is seconds of audio made per second of one core.
void BM_DecodeAndMix(benchmark::State& state) {
    Rig rig;
    const auto voices = static_cast<std::size_t>(state.range(0));
    const auto buffer_frames = static_cast<int>(state.range(1));
    for (std::size_t i = 0; i < voices; ++i) play_clip(rig.clips[i], true, 1.0f);
    (void)rig.device.pull(mixer_block_frames);  // all voices started
    for (auto _ : state) {
        const std::span<const float> out = rig.device.pull(buffer_frames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * buffer_frames;
    state.counters["times_real_time"] = benchmark::Counter(frames / sample_rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_DecodeAndMix)->ArgNames({"voices", "buffer"})->Args({6, 256})->Args({6, 1024})->Args({1, 256});

// The limiter's cost on one mixer block (240 frames, 5 ms), on its own: at rest, with the sum under its ceiling
// (what nearly every block is), and limiting, with the sum past it on every frame.
void BM_LimitBlock(benchmark::State& state) {
    const float level = state.range(0) == 0 ? 0.7f : 1.8f;
    std::vector<float> block(static_cast<std::size_t>(mixer_block_frames) * stereo);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = level * (i % 4 < 2 ? 1.0f : -1.0f);
    std::vector<float> out(block.size());
    MixLimiter limiter;
    for (auto _ : state) {
        std::copy(block.begin(), block.end(), out.begin());
        limit_mix(limiter, out.data(), mixer_block_frames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LimitBlock)->ArgName("limiting")->Arg(0)->Arg(1);

// The game thread's cost of one play: copying the clip, opening a decoder on the copy, queueing it, and
// freeing what came back. The mixer takes each play between iterations, outside the timing.
void BM_PlayClip(benchmark::State& state) {
    Rig rig;
    Rng choice = make_rng(3);
    for (auto _ : state) {
        play_clip(rig.clips[uniform_below(choice, sound_clip_count)], false, 1.0f);
        state.PauseTiming();
        (void)rig.device.pull(mixer_block_frames);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayClip);

std::vector<float> opening_frames(std::span<const std::uint8_t> clip, int frames) {
    int error = 0;
    stb_vorbis* stream = stb_vorbis_open_memory(clip.data(), static_cast<int>(clip.size()), &error, nullptr);
    std::vector<float> samples(static_cast<std::size_t>(frames) * stereo);
    if (stream == nullptr) return {};
    (void)stb_vorbis_get_samples_float_interleaved(stream, stereo, samples.data(), frames * stereo);
    stb_vorbis_close(stream);
    return samples;
}

// Frames from the request to the clip's first sample in the mixer's output, the request falling anywhere
// in the device's 256-frame buffers. Found by matching the clip's opening 10 ms, so nothing inside the
// mixer is consulted. Iteration times are meaningless here; the counters are the result.
void BM_PlayToFirstSampleDelay(benchmark::State& state) {
    constexpr int buffer_frames = 256;
    constexpr int match_frames = 480;
    constexpr int search_frames = 4 * mixer_block_frames;
    Rig rig;
    const std::vector<float> opening = opening_frames(builtin_clip_bytes()[0], match_frames);
    Rng phase = make_rng(11);
    std::vector<float> heard;
    std::uint64_t plays = 0;
    std::uint64_t total_delay = 0;
    std::uint64_t max_delay = 0;
    std::uint64_t not_found = 0;

    for (auto _ : state) {
        (void)rig.device.pull(1 + static_cast<int>(uniform_below(phase, buffer_frames)));
        play_clip(rig.clips[0], false, 1.0f);
        heard.clear();
        while (heard.size() < static_cast<std::size_t>(search_frames + match_frames) * stereo) {
            const std::span<const float> out = rig.device.pull(buffer_frames);
            heard.insert(heard.end(), out.begin(), out.end());
        }
        int delay = 0;
        while (delay <= search_frames && !std::equal(opening.begin(), opening.end(),
                                                     heard.begin() + static_cast<std::ptrdiff_t>(delay) * stereo)) {
            ++delay;
        }
        if (delay > search_frames) {
            ++not_found;
            continue;
        }
        ++plays;
        total_delay += static_cast<std::uint64_t>(delay);
        max_delay = std::max(max_delay, static_cast<std::uint64_t>(delay));
    }
    state.counters["delay_frames_mean"] =
        plays > 0 ? static_cast<double>(total_delay) / static_cast<double>(plays) : -1.0;
    state.counters["delay_frames_max"] = static_cast<double>(max_delay);
    state.counters["not_found"] = static_cast<double>(not_found);
}
BENCHMARK(BM_PlayToFirstSampleDelay)->Iterations(2000);

}  // namespace
}  // namespace tessarix
