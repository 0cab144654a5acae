// A device that mixes elsewhere (the browser's audio worklet) takes the layer's mixing over: every clip once, in
// load order, also those loaded before it took over; each play as asked, with nothing left for the local mixer.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "audio_test_support.hpp"

namespace tessarix {
namespace {

struct Play {
    std::uint32_t clip_index;
    bool looping;
    float volume;
    friend bool operator==(const Play&, const Play&) = default;
};

class RecordingRemoteMixer final : public RemoteMixer {
public:
    void add_clip(std::span<const std::uint8_t> bytes) override { clips.emplace_back(bytes.begin(), bytes.end()); }
    void play(std::uint32_t clip_index, bool looping, float volume) override {
        plays.push_back({clip_index, looping, volume});
    }

    std::vector<std::vector<std::uint8_t>> clips;
    std::vector<Play> plays;
};

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(RemoteMixer, TakesEveryClipOnceInLoadOrderAndEveryPlay) {
    const ClipBytes builtin = builtin_clip_bytes();
    AudioLayer audio;
    std::vector<ClipHandle> clips;
    for (std::size_t i = 0; i < 2; ++i) clips.push_back(load_clip(audio, builtin[i]).clip);

    RecordingRemoteMixer remote;
    const AudioDeviceRequest request = audio_device_request(audio);
    ASSERT_NE(request.hand_over, nullptr);
    request.hand_over(request.user, &remote);
    ASSERT_EQ(remote.clips.size(), 2u) << "the clips loaded before the hand-over";

    for (std::size_t i = 2; i < sound_clip_count; ++i) clips.push_back(load_clip(audio, builtin[i]).clip);
    ASSERT_EQ(remote.clips.size(), sound_clip_count);
    for (std::size_t i = 0; i < sound_clip_count; ++i) EXPECT_EQ(remote.clips[i], bytes_of(builtin[i])) << i;

    play_clip(clips[4], false, 1.0f);
    play_clip(clips[0], true, 0.5f);
    play_clip(clips[4], false, 1.0f);
    EXPECT_EQ(remote.plays, (std::vector<Play>{{4, false, 1.0f}, {0, true, 0.5f}, {4, false, 1.0f}}));

    // Nothing was queued for the local mixer: pulled, it is silent.
    std::vector<float> out(4800 * 2, 1.0f);
    request.pull(request.user, out.data(), 4800);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
}

TEST(RemoteMixer, WithoutAHandOverTheLocalMixerPlays) {
    testing::MixerRig rig;
    play_clip(rig.clips[0], false, 1.0f);
    rig.pull(4800);
    EXPECT_TRUE(std::any_of(rig.output.begin(), rig.output.end(), [](float x) { return x != 0.0f; }));
}

}  // namespace
}  // namespace tessarix
