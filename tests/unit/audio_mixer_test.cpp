// The mixer heard through a null device: a play's samples, when it starts, restarts, sums, loops, and
// what happens to playbacks that end or cannot be taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mix_limiter.hpp"
#include "audio/mixer.hpp"
#include "audio_test_support.hpp"

namespace tessarix {
namespace {

using testing::MixerRig;
using testing::next_block_start;
using testing::same_samples;
using testing::stereo;

// Plays clips through a rig whose mixer advances only when the test pulls, and compares the output
// with decodes made without the mixer. Since nothing runs on a clock, the frame where each play
// must start can be computed: the first multiple of the block size at or after the frames pulled
// when it was requested. Expected output is built from the reference samples, silence elsewhere,
// and most comparisons are exact. Tests then reclaim playbacks and read the counters, to see that
// ended and cut-off playbacks come back. Counts passed to the rig are in frames, while vectors
// hold two samples a frame.
std::uint64_t frames_of(const std::vector<float>& samples) { return samples.size() / stereo; }

// Expected silence. A count of 0 gives an empty vector, which matches an empty stretch of output,
// so a play starting at frame 0 needs no case of its own.
std::vector<float> zeros(std::uint64_t frames) { return std::vector<float>(frames * stereo, 0.0f); }

// ---- One play: the clip's own samples, from the first block boundary after the request ----

struct StartCase {
    const char* name;
    std::size_t clip_index;
    // Decides how far the request lies from the next boundary: after 1 or 239 frames the play
    // starts at 240, after exactly 240 it starts at 240 with no wait, and after 10007 it starts at
    // 10080.
    std::uint64_t frames_before;  // pulled before the play is requested
    int buffer_frames;            // the device's buffer size
};

class PlayStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(PlayStart, GivesTheClipsDecodedSamplesFromTheNextBlockBoundary) {
    const StartCase& c = GetParam();
    MixerRig rig;
    const std::vector<float> reference = testing::builtin_clip_reference(c.clip_index);
    const std::vector<short> reference_shorts = testing::decode_clip_shorts(builtin_clip_bytes()[c.clip_index]);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(reference.size(), reference_shorts.size());
    const std::uint64_t length = frames_of(reference);

    rig.pull(c.frames_before, c.buffer_frames);
    play_clip(rig.clips[c.clip_index], false, 1.0f);
    rig.pull(length + 2 * testing::block_frames + 1000, c.buffer_frames);

    const std::uint64_t start = next_block_start(c.frames_before);
    EXPECT_LE(start - c.frames_before, testing::block_frames);
    EXPECT_TRUE(same_samples(rig.output_frames(0, start), zeros(start))) << "before the play";
    EXPECT_TRUE(same_samples(rig.output_frames(start, length), reference)) << "the play";
    const std::uint64_t after = start + length;
    EXPECT_TRUE(same_samples(rig.output_frames(after, rig.frames_pulled() - after), zeros(rig.frames_pulled() - after)))
        << "after the clip's end";

    // The same samples as stb_vorbis's whole-clip 16-bit decoder, once rounded its way.
    std::vector<short> heard;
    for (const float sample : rig.output_frames(start, length)) heard.push_back(testing::to_stb_short(sample));
    EXPECT_EQ(heard, reference_shorts);

    EXPECT_EQ(reclaim_playbacks(rig.audio), 1u) << "an ended playback comes back to be freed";
}

const StartCase start_cases[] = {
    {"AtTheFirstFrame", 0, 0, 256},    {"OneFrameIntoABlock", 1, 1, 256},   {"LastFrameOfABlock", 2, 239, 512},
    {"OnABlockBoundary", 3, 240, 256}, {"FrameByFrameBuffers", 4, 1000, 1}, {"LargeBuffers", 5, 4097, 4096},
    {"OddBuffers", 0, 10007, 441},
};

INSTANTIATE_TEST_SUITE_P(Mixer, PlayStart, ::testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The same clip again: cut off with no fade, and heard from its beginning ----

struct RestartCase {
    const char* name;
    std::uint64_t frames_before;   // pulled before the first play
    // Places the second request within the first playback. 10 puts both requests before one
    // boundary, so the first is never heard; 60000 lets the first end before the second begins.
    std::uint64_t frames_between;  // pulled between the two plays
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, CutsTheEarlierPlaybackOffAndStartsFromTheBeginning) {
    constexpr std::size_t clip = 1;
    const RestartCase& c = GetParam();
    MixerRig rig;
    const std::vector<float> reference = testing::builtin_clip_reference(clip);
    const std::uint64_t length = frames_of(reference);

    rig.pull(c.frames_before);
    play_clip(rig.clips[clip], false, 1.0f);
    rig.pull(c.frames_between);
    const std::uint64_t requested_again = rig.frames_pulled();
    // Whatever came back already, before the second play would free it uncounted.
    const std::size_t freed_before = reclaim_playbacks(rig.audio);
    play_clip(rig.clips[clip], false, 1.0f);
    rig.pull(length + 2 * testing::block_frames);

    const std::uint64_t first = next_block_start(c.frames_before);
    const std::uint64_t second = next_block_start(requested_again);
    const std::uint64_t first_heard = std::min(second - first, length);
    const std::span<const float> reference_samples(reference);
    EXPECT_TRUE(same_samples(rig.output_frames(first, first_heard), reference_samples.first(first_heard * stereo)))
        << "the first playback, up to the cut";
    EXPECT_TRUE(same_samples(rig.output_frames(first + first_heard, second - first - first_heard),
                             zeros(second - first - first_heard)))
        << "silence between an ended first playback and the second";
    EXPECT_TRUE(same_samples(rig.output_frames(second, length), reference)) << "the second playback, whole";
    const std::uint64_t after = second + length;
    EXPECT_TRUE(
        same_samples(rig.output_frames(after, rig.frames_pulled() - after), zeros(rig.frames_pulled() - after)));

    EXPECT_EQ(freed_before + reclaim_playbacks(rig.audio), 2u) << "both playbacks come back to be freed";
}

// Clip 2 lasts 56640 frames.
INSTANTIATE_TEST_SUITE_P(Mixer, Restart,
                         ::testing::Values(RestartCase{"MidClip", 100, 10007},
                                           RestartCase{"BothRequestedBeforeOneBlockBoundary", 100, 10},
                                           RestartCase{"OneBlockApart", 0, 1}, RestartCase{"NearItsEnd", 100, 56000},
                                           RestartCase{"AfterItEnded", 100, 60000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Overlapping clips: summed exactly, and only the sum limited ----

// The mix as the voices sum it, before the limiter: each clip times its volume from its start on.
struct Voice {
    std::vector<float> samples;
    float volume;
    std::uint64_t start;  // frame
};

std::vector<float> sum_of(const std::vector<Voice>& voices, std::size_t size) {
    std::vector<float> sum(size, 0.0f);
    for (const Voice& voice : voices) {
        for (std::size_t i = 0; i < voice.samples.size() && voice.start * stereo + i < size; ++i) {
            sum[voice.start * stereo + i] += voice.volume * voice.samples[i];
        }
    }
    return sum;
}

std::size_t first_sample_past(const std::vector<float>& samples, float level) {
    return static_cast<std::size_t>(
        std::find_if(samples.begin(), samples.end(), [&](float x) { return std::abs(x) > level; }) - samples.begin());
}

// What the limiter must make of `sum`: the same samples up to the first frame that would pass its ceiling; from
// there on each frame scaled by one gain for both channels, never up, never to full scale.
::testing::AssertionResult limited_from(std::span<const float> output, const std::vector<float>& sum) {
    if (output.size() != sum.size()) return ::testing::AssertionFailure() << "lengths differ";
    const std::size_t first_frame_past = first_sample_past(sum, limiter_ceiling) / stereo;
    const std::size_t exact = std::min(first_frame_past * stereo, sum.size());
    if (auto same = same_samples(output.first(exact), std::span<const float>(sum).first(exact)); !same) {
        return same << " (before the limiter had anything to do)";
    }
    for (std::size_t frame = first_frame_past; frame < sum.size() / stereo; ++frame) {
        const float left = sum[2 * frame];
        const float right = sum[2 * frame + 1];
        const float louder = std::abs(left) >= std::abs(right) ? left : right;
        const float gain = louder == 0.0f ? 1.0f : output[2 * frame + (louder == left ? 0 : 1)] / louder;
        const bool shared = std::abs(output[2 * frame] - gain * left) <= 1e-6f &&
                            std::abs(output[2 * frame + 1] - gain * right) <= 1e-6f;
        if (!(gain > 0.0f && gain <= 1.0f) || !shared || std::abs(output[2 * frame]) >= 1.0f ||
            std::abs(output[2 * frame + 1]) >= 1.0f) {
            return ::testing::AssertionFailure() << "frame " << frame << ": " << output[2 * frame] << ", "
                                                 << output[2 * frame + 1] << " from the sum " << left << ", " << right;
        }
    }
    return ::testing::AssertionSuccess();
}

struct SumCase {
    const char* name;
    float volume_a;
    float volume_b;
    std::uint64_t frames_between;
    bool passes_the_ceiling;  // the sum, so the limiter acts
};

class TwoClips : public ::testing::TestWithParam<SumCase> {};

TEST_P(TwoClips, SumSampleBySampleAndOnlyTheSumIsLimited) {
    const SumCase& c = GetParam();
    constexpr std::size_t clip_a = 0;
    constexpr std::size_t clip_b = 3;
    MixerRig rig;
    const std::vector<float> a = testing::builtin_clip_reference(clip_a);
    const std::vector<float> b = testing::builtin_clip_reference(clip_b);

    play_clip(rig.clips[clip_a], false, c.volume_a);
    rig.pull(c.frames_between);
    const std::uint64_t start_b = next_block_start(rig.frames_pulled());
    play_clip(rig.clips[clip_b], false, c.volume_b);
    rig.pull(std::max(frames_of(a), start_b + frames_of(b)) + testing::block_frames);

    const std::vector<float> sum = sum_of({{a, c.volume_a, 0}, {b, c.volume_b, start_b}}, rig.output.size());
    EXPECT_EQ(first_sample_past(sum, limiter_ceiling) < sum.size(), c.passes_the_ceiling);
    // Limiting each voice before summing would give each its own gain, which this tells from one gain on the sum.
    EXPECT_TRUE(limited_from(rig.output, sum));
}

const SumCase sum_cases[] = {
    {"TogetherAtFullVolume", 1.0f, 1.0f, 0, true},
    {"OverlappingLater", 1.0f, 1.0f, 9000, true},
    {"AtLowerVolumesExactly", 0.5f, 0.25f, 333, false},
    {"EachLouderThanFullScale", 3.0f, 4.0f, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Mixer, TwoClips, ::testing::ValuesIn(sum_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A quick player's burst: six hits 0.1 s apart sound all six clips at once. Their sum passes full scale; what
// the device gets stays under it, with no step between samples that the gain makes larger than the clips' own,
// and the next lone hit is bit-exact again.
TEST(MixerLimiter, SixQuickHitsStayUnderFullScaleSmoothlyAndTheNextHitIsExact) {
    constexpr std::uint64_t frames_between_hits = 4800;
    MixerRig rig;
    std::vector<Voice> voices;
    float largest_own_step = 0.0f;
    for (std::size_t i = 0; i < sound_clip_count; ++i) {
        voices.push_back({testing::builtin_clip_reference(i), 1.0f, next_block_start(rig.frames_pulled())});
        const std::vector<float>& own = voices.back().samples;
        for (std::size_t s = stereo; s < own.size(); ++s) {
            largest_own_step = std::max(largest_own_step, std::abs(own[s] - own[s - stereo]));
        }
        play_clip(rig.clips[i], false, 1.0f);
        rig.pull(frames_between_hits);
    }
    rig.pull(70000);  // every clip to its end, and the gain back at rest

    const std::vector<float> sum = sum_of(voices, rig.output.size());
    const auto loudest = [](std::span<const float> samples) {
        float peak = 0.0f;
        for (const float x : samples) peak = std::max(peak, std::abs(x));
        return peak;
    };
    ASSERT_GT(loudest(sum), 1.0f) << "the burst should pass full scale unlimited";
    EXPECT_LE(loudest(rig.output), limiter_ceiling * (1.0f + 1e-6f));
    EXPECT_TRUE(limited_from(rig.output, sum));
    // Steps between samples: the burst's own (the sum's, larger than any one clip's) are kept, only scaled down;
    // what the gain adds to a step, as it falls at once or rises again, is a small fraction of a clip's own.
    float largest_step = 0.0f;
    float largest_sum_step = 0.0f;
    float largest_added_step = 0.0f;
    for (std::size_t s = stereo; s < rig.output.size(); ++s) {
        const float step = std::abs(rig.output[s] - rig.output[s - stereo]);
        const float sum_step = std::abs(sum[s] - sum[s - stereo]);
        largest_step = std::max(largest_step, step);
        largest_sum_step = std::max(largest_sum_step, sum_step);
        largest_added_step = std::max(largest_added_step, step - sum_step);
    }
    EXPECT_LE(largest_step, largest_sum_step);
    EXPECT_LE(largest_added_step, largest_own_step / 4);

    const std::uint64_t start = next_block_start(rig.frames_pulled());
    play_clip(rig.clips[1], false, 1.0f);
    rig.pull(start - rig.frames_pulled() + frames_of(voices[1].samples));
    EXPECT_TRUE(same_samples(rig.output_frames(start, frames_of(voices[1].samples)), voices[1].samples));
}

// ---- Seven rapid plays: six voices, so one playback gives way ----

struct SeventhCase {
    const char* name;
    std::size_t seventh_clip;  // 6 is a seventh loaded clip: a copy of clip 1's bytes
    // For a repeat this is the same clip, restarted. For a clip not yet sounding it is clip index
    // 0, which was started first and has sounded longest.
    std::size_t cut_off_clip;  // whose playback ends when the seventh starts
};

class SeventhPlay : public ::testing::TestWithParam<SeventhCase> {};

TEST_P(SeventhPlay, CutsOffOneOfSix) {
    const SeventhCase& c = GetParam();
    constexpr std::uint64_t frames_between_plays = 300;
    constexpr float volume = 1.0f / 6;  // so the sum of six stays under the limiter, which is tested above
    MixerRig rig;
    const ClipHandle seventh_loaded = load_clip(rig.audio, builtin_clip_bytes()[0]).clip;
    std::vector<std::vector<float>> references;
    for (std::size_t i = 0; i < sound_clip_count; ++i) references.push_back(testing::builtin_clip_reference(i));
    references.push_back(references[0]);

    std::vector<std::uint64_t> starts;
    for (std::size_t i = 0; i < sound_clip_count; ++i) {
        starts.push_back(next_block_start(rig.frames_pulled()));
        play_clip(rig.clips[i], false, volume);
        rig.pull(frames_between_plays);
    }
    const std::uint64_t seventh_start = next_block_start(rig.frames_pulled());
    play_clip(c.seventh_clip < sound_clip_count ? rig.clips[c.seventh_clip] : seventh_loaded, false, volume);
    rig.pull(seventh_start + 60000);

    // Each voice's contribution, then the sum; the mixer may add in another order, so to within rounding.
    std::vector<float> expected(rig.output.size(), 0.0f);
    auto add = [&](const std::vector<float>& clip, std::uint64_t from, std::uint64_t until) {
        for (std::uint64_t s = from * stereo; s < std::min<std::uint64_t>(until * stereo, expected.size()); ++s) {
            if (s - from * stereo < clip.size()) expected[s] += volume * clip[s - from * stereo];
        }
    };
    for (std::size_t i = 0; i < sound_clip_count; ++i) {
        add(references[i], starts[i], i == c.cut_off_clip ? seventh_start : rig.frames_pulled());
    }
    add(references[c.seventh_clip], seventh_start, rig.frames_pulled());

    std::size_t differing = 0;
    for (std::size_t s = 0; s < expected.size(); ++s) {
        if (std::abs(rig.output[s] - expected[s]) > 1e-5f) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(reclaim_playbacks(rig.audio), 7u);
}

INSTANTIATE_TEST_SUITE_P(Mixer, SeventhPlay,
                         ::testing::Values(SeventhCase{"ARepeatRestartsThatClip", 2, 2},
                                           SeventhCase{"AnotherClipTakesTheLongestSoundingVoice", 6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Looping ----

TEST(MixerLoop, StartsOverAtTheEndUntilCutOff) {
    constexpr std::size_t clip = 4;
    constexpr float volume = 0.5f;
    MixerRig rig;
    const std::vector<float> reference = testing::builtin_clip_reference(clip);
    const std::uint64_t length = frames_of(reference);

    play_clip(rig.clips[clip], true, volume);
    rig.pull(length * 5 / 2);
    std::vector<float> expected;
    for (std::size_t s = 0; s < rig.output.size(); ++s) expected.push_back(volume * reference[s % reference.size()]);
    EXPECT_TRUE(same_samples(rig.output, expected));
    EXPECT_EQ(reclaim_playbacks(rig.audio), 0u) << "a loop never ends by itself";

    const std::uint64_t cut = next_block_start(rig.frames_pulled());
    play_clip(rig.clips[clip], false, 1.0f);
    rig.pull(cut - rig.frames_pulled() + length + 1000);
    EXPECT_TRUE(same_samples(rig.output_frames(cut, length), reference));
    EXPECT_TRUE(same_samples(rig.output_frames(cut + length, 1000), zeros(1000)));
    EXPECT_EQ(reclaim_playbacks(rig.audio), 2u);
}

// ---- What the device is handed ----

// A clip the fuzzer found: it passes every check and loads, then decodes to samples that are, every one,
// not numbers. Summed with a good clip, those samples come out as silence and every other as the sum.
TEST(MixerOutput, SamplesThatAreNotNumbersComeOutAsSilence) {
    std::ifstream in(std::filesystem::path(TESSARIX_FUZZ_FINDINGS_DIR) / "decoder_nan_samples.ogg", std::ios::binary);
    ASSERT_TRUE(in) << "cannot read the finding";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<float> damaged = testing::decode_clip_floats(bytes);
    ASSERT_TRUE(std::any_of(damaged.begin(), damaged.end(), [](float sample) { return std::isnan(sample); }))
        << "the finding no longer decodes to samples that are not numbers";
    const std::vector<float> good = testing::builtin_clip_reference(0);

    MixerRig rig;
    const ClipLoad load = load_clip(rig.audio, bytes);
    ASSERT_EQ(load.status, ClipLoadStatus::Loaded) << load.error;
    play_clip(load.clip, false, 1.0f);
    play_clip(rig.clips[0], false, 1.0f);
    rig.pull(std::max(frames_of(damaged), frames_of(good)) + testing::block_frames);

    std::vector<float> expected(rig.output.size(), 0.0f);
    for (std::size_t s = 0; s < expected.size(); ++s) {
        const float sum = (s < damaged.size() ? damaged[s] : 0.0f) + (s < good.size() ? good[s] : 0.0f);
        expected[s] = std::isnan(sum) ? 0.0f : sum;
    }
    EXPECT_TRUE(same_samples(rig.output, expected));
}

// ---- Nothing pulling: plays are dropped, never waited for ----

// Once pulled, every queued playback sounds or is cut off, and all of them come back: as many as the queue
// holds, the rest having been dropped at once.
TEST(MixerQueue, WithNothingPullingPlaysBeyondTheQueueAreDropped) {
    MixerRig rig;
    constexpr std::uint64_t plays = 40;
    static_assert(plays > start_queue_capacity);
    for (std::uint64_t i = 0; i < plays; ++i) play_clip(rig.clips[i % sound_clip_count], false, 1.0f);

    rig.pull(80000);
    EXPECT_EQ(reclaim_playbacks(rig.audio), start_queue_capacity);
    EXPECT_TRUE(same_samples(rig.output_frames(rig.frames_pulled() - 1000, 1000), zeros(1000)));
}

}  // namespace
}  // namespace tessarix
