// One playback of a clip: its own copy of the clip's bytes and a decoder reading them. Made and freed on
// the game thread; in between it belongs to the mixer, which renders it on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/vorbis_decoder.hpp"

namespace tessarix {

struct Playback {
    std::uint32_t clip_index = 0;
    bool looping = false;
    float volume = 1.0f;
    std::vector<std::uint8_t> bytes;  // declared before the decoder, which reads it until it is closed
    VorbisDecoder decoder;
};

// Game thread: a playback positioned at the clip's first sample, or nullptr when no decoder opens.
[[nodiscard]] std::unique_ptr<Playback> open_playback(std::span<const std::uint8_t> clip_bytes,
                                                      std::size_t decoder_memory_bytes, std::uint32_t clip_index,
                                                      bool looping, float volume);

// Audio thread: decodes the next `frames` stereo frames and adds them, times the playback's volume, into
// the interleaved `out`, starting over at the end of a looping clip. Returns the frames added; fewer than
// asked means the playback has ended.
[[nodiscard]] int mix_playback(Playback& playback, float* out, int frames) noexcept;

}  // namespace tessarix
