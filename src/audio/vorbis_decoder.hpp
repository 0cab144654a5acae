// stb_vorbis decoders over clips held in memory, each working inside one memory block of its own, so
// decoding on the audio thread never allocates: the heap is touched only when a decoder is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

struct stb_vorbis;

namespace tessarix {

// What opening a clip found out: the size of memory block its decoders need. (Its channel count and rate
// are checked on its headers before it gets here, by ogg_clip_check.)
struct VorbisStreamInfo {
    std::size_t decoder_memory_bytes = 0;
};

// Reads a clip's Vorbis headers inside a block of clip_setup_memory_limit bytes (ogg_clip_check.hpp) and finds a
// memory block size that a decoder of it is known to open and decode in. On failure a printable description such
// as "stb_vorbis cannot open the stream: invalid setup header".
[[nodiscard]] std::variant<VorbisStreamInfo, std::string> inspect_vorbis_stream(std::span<const std::uint8_t> bytes);

class VorbisDecoder {
public:
    VorbisDecoder() = default;
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;
    ~VorbisDecoder();

    // Reads the headers and decodes up to the first audio; `bytes` must outlive the decoder. False when the
    // stream cannot be opened in a block of `memory_bytes`.
    [[nodiscard]] bool open(std::span<const std::uint8_t> bytes, std::size_t memory_bytes);

    // Adds the next `frames` stereo frames, times `volume`, into the interleaved `out`, straight from the
    // decoder's own output (no copy in between). Returns the frames added: fewer only at the end of the
    // stream. Needs a two-channel stream. No allocation.
    [[nodiscard]] int mix_into(float* out, int frames, float volume) noexcept;

    // Back to the first sample. No allocation.
    [[nodiscard]] bool rewind() noexcept;

private:
    std::unique_ptr<char[]> memory_;
    stb_vorbis* stream_ = nullptr;
    // The decoded frame being read: stb_vorbis's two channel buffers, valid until the next frame is decoded.
    const float* left_ = nullptr;
    const float* right_ = nullptr;
    int frame_length_ = 0;
    int frame_read_ = 0;
};

}  // namespace tessarix
