// Loading clips into the audio layer: the built-in clips load; a damaged clip fails with a description,
// whether the Ogg check or the Vorbis decoder finds the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_format.hpp"
#include "audio/ogg_clip_check.hpp"
#include "audio_test_support.hpp"

namespace tessarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes builtin_clip(std::size_t index) {
    const auto bytes = builtin_clip_bytes()[index];
    return {bytes.begin(), bytes.end()};
}

TEST(ClipLoad, EveryBuiltinClipLoadsAtOnceIntoAPrivateCopy) {
    AudioLayer audio;
    const ClipBytes builtin = builtin_clip_bytes();
    for (std::size_t i = 0; i < sound_clip_count; ++i) {
        Bytes bytes(builtin[i].begin(), builtin[i].end());
        const ClipLoad load = load_clip(audio, bytes);
        ASSERT_EQ(load.status, ClipLoadStatus::Loaded) << "clip " << i + 1 << ": " << load.error;
        EXPECT_EQ(load.clip, (ClipHandle{&audio, static_cast<std::uint32_t>(i)}));
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});  // the caller's bytes may go away after loading
    }
    ASSERT_EQ(audio.clips.size(), sound_clip_count);
    for (std::size_t i = 0; i < sound_clip_count; ++i) {
        EXPECT_TRUE(
            std::equal(audio.clips[i].bytes.begin(), audio.clips[i].bytes.end(), builtin[i].begin(), builtin[i].end()))
            << "clip " << i + 1;
    }

    // A copy kept by the layer still plays, the caller's bytes long overwritten.
    NullAudioDevice device;
    ASSERT_EQ(device.open(audio_device_request(audio)), std::nullopt);
    device.start();
    play_clip(ClipHandle{&audio, 2}, false, 1.0f);
    const std::vector<float> reference = testing::builtin_clip_reference(2);
    const std::span<const float> heard = device.pull(static_cast<int>(reference.size() / testing::stereo));
    EXPECT_TRUE(testing::same_samples(heard, reference));
}

// ---- Damaged clips ----

// Rewrites the checksum of the Ogg page that starts at `page`, so that only deeper checks see damage.
void reseal_page(Bytes& bytes, std::size_t page) {
    constexpr std::size_t checksum_at = 22;
    constexpr std::size_t segment_count_at = 26;
    constexpr std::size_t header_size = 27;
    const std::size_t segments = bytes[page + segment_count_at];
    std::size_t size = header_size + segments;
    for (std::size_t i = 0; i < segments; ++i) size += bytes[page + header_size + i];
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page + checksum_at), 4, std::uint8_t{0});
    const std::uint32_t crc = ogg_crc32(std::span<const std::uint8_t>(bytes).subspan(page, size));
    for (std::size_t i = 0; i < 4; ++i) bytes[page + checksum_at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Damages the first byte of `text` found in the clip, then reseals the page it lies in.
void damage_and_reseal(Bytes& bytes, std::string_view text) {
    const auto found = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    ASSERT_NE(found, bytes.end()) << text;
    const auto at = static_cast<std::size_t>(found - bytes.begin());
    const std::string_view capture = "OggS";
    const auto page = std::find_end(bytes.begin(), found, capture.begin(), capture.end());
    bytes[at + 1] ^= 0x20;  // "vorbis" becomes "vOrbis"
    reseal_page(bytes, static_cast<std::size_t>(page - bytes.begin()));
}

struct DamageCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* decoder_fault;  // nullptr: the Ogg check's own description is expected
};

void PrintTo(const DamageCase& damage_case, std::ostream* out) { *out << damage_case.name; }

class DamagedClip : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedClip, FailsWithADescriptionAndIsNotKept) {
    AudioLayer audio;
    Bytes bytes = builtin_clip(4);
    GetParam().damage(bytes);
    const std::optional<std::string> check = check_ogg_vorbis_clip(bytes);

    const ClipLoad load = load_clip(audio, bytes);
    EXPECT_EQ(load.status, ClipLoadStatus::Failed);
    if (GetParam().decoder_fault == nullptr) {
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(load.error, *check);
    } else {
        EXPECT_EQ(check, std::nullopt) << "the damage should get past the Ogg check";
        EXPECT_EQ(load.error, GetParam().decoder_fault);
    }
    EXPECT_TRUE(audio.clips.empty());
}

// The Ogg check's own faults are its tests' business (ogg_clip_check_test); one of them shows the load
// passing its description on.
const DamageCase damage_cases[] = {
    {"ByteInAnAudioPage", [](Bytes& b) { b[b.size() / 2] ^= 0x01; }, nullptr},
    {"SetupHeaderResealed", [](Bytes& b) { damage_and_reseal(b, "\x05vorbis"); },
     "stb_vorbis cannot open the stream: invalid setup header"},
};

INSTANTIATE_TEST_SUITE_P(ClipLoad, DamagedClip, ::testing::ValuesIn(damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

Bytes fuzz_finding(const char* file) {
    std::ifstream in(std::filesystem::path(TESSARIX_FUZZ_FINDINGS_DIR) / file, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read the finding " << file;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Clips found by the clip fuzzer that passed the Ogg check and then crashed the decoder or made it allocate
// gigabytes: through lengths in the comment header, or a codebook in the setup header whose lookup table a
// decoder would expand to 1 GB. They are refused by the clip check, so before any decoder sees them or anything
// is allocated for what they claim, and the game reports "sound_k.ogg is corrupt: " and the description.
TEST(ClipLoad, RefusesFuzzerFindingsBeforeTheDecoderSeesThem) {
    struct Finding {
        const char* file;
        const char* fault;
    };
    const Finding findings[] = {
        {"comment_count_heap_overflow.ogg", "comment header: comment count overruns the packet"},
        {"comment_count_alloc.ogg", "comment header: comment count overruns the packet"},
        {"comment_length_timeout.ogg", "comment header: comment 2 overruns the packet"},
        {"setup_lookup_alloc.ogg",
         "setup header: codebook 1 takes the tables to 1073848330 bytes, more than the 1048576 a clip may take"},
    };
    for (const Finding& finding : findings) {
        SCOPED_TRACE(finding.file);
        const Bytes bytes = fuzz_finding(finding.file);
        EXPECT_EQ(check_ogg_vorbis_clip(bytes), finding.fault);
        AudioLayer audio;
        const ClipLoad load = load_clip(audio, bytes);
        EXPECT_EQ(load.status, ClipLoadStatus::Failed);
        EXPECT_EQ(load.error, finding.fault);
        EXPECT_TRUE(audio.clips.empty());
    }
}

// A clip whose residue reads further than stb_vorbis's own scratch figure allows for: a decoder block sized by
// that figure runs out of scratch space in the middle of a frame and decodes through a null pointer on the
// audio thread. Its decoders get room for any residue, so it plays to its end like any clip.
TEST(ClipLoad, AResidueThatReadsTheWholeBlockDecodesWithinItsDecoderMemory) {
    const Bytes bytes = fuzz_finding("residue_scratch_overrun.ogg");
    testing::MixerRig rig;
    const ClipLoad load = load_clip(rig.audio, bytes);
    ASSERT_EQ(load.status, ClipLoadStatus::Loaded) << load.error;
    EXPECT_LE(rig.audio.clips.back().decoder_memory_bytes, 2 * clip_setup_memory_limit);
    play_clip(load.clip, false, 1.0f);
    rig.pull(2 * audio_sample_rate);
    EXPECT_EQ(reclaim_playbacks(rig.audio), 1u) << "the playback reached its end";
}

// Whatever a header claims, reading it takes one block of a fixed size: a claim past it is refused with a
// description of its own, never allocated. The game's clips load well within it.
TEST(ClipLoad, ReadsEveryBuiltinClipWellWithinTheSetupMemoryLimit) {
    AudioLayer audio;
    for (std::size_t i = 0; i < sound_clip_count; ++i) {
        const ClipLoad load = load_clip(audio, builtin_clip(i));
        ASSERT_EQ(load.status, ClipLoadStatus::Loaded) << load.error;
        EXPECT_LT(audio.clips[i].decoder_memory_bytes, clip_setup_memory_limit / 4) << "clip " << i + 1;
    }
}

}  // namespace
}  // namespace tessarix
