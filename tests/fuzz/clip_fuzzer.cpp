// libFuzzer target over loading a clip: the Ogg check, stb_vorbis reading the headers, then decoding
// through the mixer into a null device, the way a hit plays a clip.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/audio_layer.hpp"
#include "audio/mixer.hpp"
#include "audio/ogg_clip_check.hpp"
#include "platform/null_audio_device.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace tessarix {
namespace {

// How much audio one input may decode: a clip played once, then looped past its end to exercise the
// rewind. The built-in clips last under a second.
constexpr int pull_frames = 256;
constexpr int once_frames_limit = 2 * 48000;
constexpr int looped_frames = 48000 / 2;

constexpr std::size_t page_header_size = 27;
constexpr std::size_t flags_offset = 5;
constexpr std::size_t checksum_offset = 22;
constexpr std::size_t segment_count_offset = 26;
constexpr std::uint8_t flag_eos = 0x04;

std::size_t whole_page_size(std::span<const std::uint8_t> rest) {
    if (rest.size() < page_header_size || rest[0] != 'O' || rest[1] != 'g' || rest[2] != 'g' || rest[3] != 'S') {
        return 0;
    }
    const std::size_t segments = rest[segment_count_offset];
    if (rest.size() < page_header_size + segments) return 0;
    std::size_t size = page_header_size + segments;
    for (std::size_t i = 0; i < segments; ++i) size += rest[page_header_size + i];
    return size <= rest.size() ? size : 0;
}

void write_checksum(std::span<std::uint8_t> page) {
    for (std::size_t i = 0; i < 4; ++i) page[checksum_offset + i] = 0;
    const std::uint32_t crc = ogg_crc32(page);
    for (std::size_t i = 0; i < 4; ++i) page[checksum_offset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// A random mutation almost always breaks a page checksum, and the check then stops the clip long before
// stb_vorbis sees it. This keeps the whole pages at the front, marks the last of them as the end of the
// stream and rewrites every checksum, so that mutated headers and audio packets reach the decoder.
std::size_t reseal(std::uint8_t* data, std::size_t size) {
    const std::span<std::uint8_t> bytes(data, size);
    std::size_t end = 0;
    std::size_t last_page = 0;
    while (const std::size_t page_size = whole_page_size(bytes.subspan(end))) {
        bytes[end + flags_offset] &= static_cast<std::uint8_t>(~flag_eos);
        write_checksum(bytes.subspan(end, page_size));
        last_page = end;
        end += page_size;
    }
    if (end == 0) return size;
    const std::span<std::uint8_t> last = bytes.subspan(last_page, end - last_page);
    last[flags_offset] |= flag_eos;
    write_checksum(last);
    return end;
}

// Pulls until every playback handed to the mixer has come back, or `limit` frames have been mixed.
void pull_until_done(AudioLayer& layer, NullAudioDevice& device, int limit) {
    for (int frames = 0; frames < limit; frames += pull_frames) {
        for (const float sample : device.pull(pull_frames)) {
            // What the device is handed is always a sample it can play, and never at full scale.
            if (!(sample > -1.0f && sample < 1.0f)) __builtin_trap();
        }
        reclaim_playbacks(layer);
        // Every pull passes a block boundary, so no play waits in the queue: a free voice is a finished one.
        const auto& voices = layer.mixer->voices;
        if (std::none_of(voices.begin(), voices.end(), [](const MixerVoice& v) { return v.playback != nullptr; })) {
            return;
        }
    }
}

}  // namespace
}  // namespace tessarix

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    // One mutation in four keeps its broken framing, for the check's own sake.
    return seed % 4 == 0 ? size : tessarix::reseal(data, size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarix;
    const std::span<const std::uint8_t> bytes(data, size);
    const bool passes_check = !check_ogg_vorbis_clip(bytes).has_value();

    AudioLayer layer;
    NullAudioDevice device;  // after the layer: closed before the mixer it pulls from goes away
    const ClipLoad load = load_clip(layer, bytes);
    if (load.status == ClipLoadStatus::Loaded && !passes_check) __builtin_trap();  // the loader skipped the check
    if (load.status != ClipLoadStatus::Loaded) return 0;

    if (device.open(audio_device_request(layer))) __builtin_trap();
    device.start();
    play_clip(load.clip, false, 1.0f);
    pull_until_done(layer, device, once_frames_limit);
    play_clip(load.clip, true, 0.5f);
    pull_until_done(layer, device, looped_frames);
    device.close();
    return 0;
}
