// The audio layer across two threads as the game runs it: this thread plays clips as fast as it can while
// another pulls audio through a null device. A program of its own, so it can be built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/mixer.hpp"
#include "audio_test_support.hpp"
#include "platform/random.hpp"

namespace tessarix {
namespace {

// Small enough for ThreadSanitizer, where opening a decoder takes some 10 to 20 ms.
constexpr std::uint64_t plays = 300;
constexpr std::uint64_t frames_to_pull = 2 * 48000;

TEST(AudioStress, PlaysOnOneThreadWhileAnotherPullsLeaveNothingBehind) {
    testing::MixerRig rig;  // its device is pulled by the audio thread below, and by this thread once it has stopped
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames_pulled{0};
    std::uint64_t samples_out_of_range = 0;  // read only after join
    std::uint64_t samples_heard = 0;         // likewise

    std::thread audio_thread([&] {
        Rng sizes = make_rng(5);
        while (!stop.load(std::memory_order_relaxed)) {
            const int frames = 1 + static_cast<int>(uniform_below(sizes, 1100));
            for (const float sample : rig.device.pull(frames)) {
                if (!(std::abs(sample) <= 1.0f)) ++samples_out_of_range;
                if (sample != 0.0f) ++samples_heard;
            }
            frames_pulled.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
            // Now and then a late pull, as from a busy system, so that plays pile up and some are dropped.
            if (uniform_below(sizes, 64) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    Rng choices = make_rng(9);
    std::uint64_t played = 0;
    while (played < plays || frames_pulled.load(std::memory_order_relaxed) < frames_to_pull) {
        const std::uint32_t clip = uniform_below(choices, sound_clip_count);
        const bool looping = uniform_below(choices, 20) == 0;
        play_clip(rig.clips[clip], looping, 0.25f + 0.25f * static_cast<float>(uniform_below(choices, 4)));
        ++played;
        if (uniform_below(choices, 8) == 0) std::this_thread::yield();
    }
    stop.store(true, std::memory_order_relaxed);
    audio_thread.join();

    EXPECT_EQ(samples_out_of_range, 0u);
    EXPECT_GT(samples_heard, 0u);

    // Loops are cut off by a last play of every clip, once a block has emptied the queue so that none of
    // those plays is dropped; after that everything ends and comes back.
    rig.pull(testing::block_frames);
    for (const ClipHandle clip : rig.clips) play_clip(clip, false, 1.0f);
    rig.pull(2 * 48000);
    reclaim_playbacks(rig.audio);
    const auto& voices = rig.audio.mixer->voices;
    EXPECT_TRUE(std::all_of(voices.begin(), voices.end(), [](const MixerVoice& v) { return v.playback == nullptr; }))
        << "a playback still sounds";
    Playback* left = nullptr;
    EXPECT_FALSE(rig.audio.mixer->starts.try_pop(left)) << "a playback was never taken";
    EXPECT_FALSE(rig.audio.mixer->retired.try_pop(left)) << "a playback came back and was never freed";
    EXPECT_TRUE(testing::same_samples(rig.output_frames(rig.frames_pulled() - 1000, 1000),
                                      std::vector<float>(1000 * testing::stereo, 0.0f)));
}

}  // namespace
}  // namespace tessarix
