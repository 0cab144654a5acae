// Opening, sizing and running stb_vorbis decoders.
//
// What stb_vorbis does with memory (checked in the Debian 12 copy, git 2022-09-08): without an
// stb_vorbis_alloc block it mallocs whatever its headers claim when a stream is opened and takes each frame's
// scratch space (residue classes, inverse MDCT) with alloca, on the decoding thread's stack; nothing else
// allocates while decoding or seeking to the start. So it is only ever opened in a block. With a block,
// everything comes from the block: the
// tables from its bottom, the scratch space from its top (released at the end of each use), and opening
// fails with VORBIS_outofmem, rather than later decoding, when the block cannot hold the tables plus the
// largest scratch need. stb_vorbis_close frees nothing of a block; its owner does.
#include "audio/vorbis_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "audio/ogg_clip_check.hpp"
#include "audio/stb_vorbis_api.hpp"

namespace tessarix {
namespace {

std::string stb_error_text(int error) {
    switch (error) {
        case VORBIS_outofmem: return "out of memory";
        case VORBIS_feature_not_supported: return "uses floor type 0, which is not supported";
        case VORBIS_too_many_channels: return "too many channels";
        case VORBIS_unexpected_eof: return "the stream ends early";
        case VORBIS_invalid_setup: return "invalid setup header";
        case VORBIS_invalid_stream: return "invalid stream";
        case VORBIS_missing_capture_pattern: return "missing Ogg capture pattern";
        case VORBIS_invalid_stream_structure_version: return "invalid Ogg stream structure version";
        case VORBIS_continued_packet_flag_invalid: return "invalid continued-packet flag";
        case VORBIS_incorrect_stream_serial_number: return "wrong Ogg stream serial number";
        case VORBIS_invalid_first_page: return "invalid first page";
        case VORBIS_bad_packet_type: return "bad packet type";
        case VORBIS_ogg_skeleton_not_supported: return "Ogg skeleton streams are not supported";
        default: return "error " + std::to_string(error);
    }
}

struct OpenedStream {
    stb_vorbis* stream = nullptr;
    int error = VORBIS__no_error;
};

OpenedStream open_stream(std::span<const std::uint8_t> bytes, const stb_vorbis_alloc& block) {
    OpenedStream opened;
    opened.stream = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &opened.error, &block);
    return opened;
}

// Whether a decoder of `bytes` opens in a block of `size` bytes.
bool opens_in_block(std::span<const std::uint8_t> bytes, std::size_t size) {
    VorbisDecoder trial;
    return trial.open(bytes, size);
}

// The most scratch space decoding one frame can take from the top of the block. stb_vorbis's own figure
// (temp_memory_required) counts a type-2 residue's partitions over half of the long block, but decoding reads them
// over all of it, so a residue whose range runs that far needs twice as much, finds no room and decodes through a
// null pointer (the fuzzer found one). This is the most any residue can ask: a pointer per channel and one per
// partition, a partition as short as one sample of the long block; and the inverse MDCT's half block of floats.
std::size_t worst_frame_scratch(const stb_vorbis_info& info) {
    const auto channels = static_cast<std::size_t>(info.channels);
    const auto long_block = 2 * static_cast<std::size_t>(info.max_frame_size);
    const std::size_t residue = channels * (sizeof(void*) + long_block * sizeof(void*));
    const std::size_t inverse_mdct = long_block / 2 * sizeof(float);
    return residue + inverse_mdct;
}

// stb_vorbis tells its needs only after a successful open, and its figures leave out the rounding of the
// scratch space, so the block is sized from them with a margin, then proven by opening a decoder in it.
std::variant<std::size_t, std::string> decoder_block_size(std::span<const std::uint8_t> bytes,
                                                          const stb_vorbis_info& info) {
    constexpr std::size_t margin = 1024;
    std::size_t size =
        std::size_t{info.setup_memory_required} + info.setup_temp_memory_required + worst_frame_scratch(info) + margin;
    for (; size <= 2 * clip_setup_memory_limit; size *= 2) {
        if (opens_in_block(bytes, size)) return size;
    }
    return "stb_vorbis cannot open the stream in " + std::to_string(size / 2) + " bytes of memory";
}

}  // namespace

std::variant<VorbisStreamInfo, std::string> inspect_vorbis_stream(std::span<const std::uint8_t> bytes) {
    // The headers are read in a block of fixed size, so that whatever a damaged header claims, the decoder can
    // take no more: a claim past the block fails here, never allocated.
    const auto memory = std::unique_ptr<char[]>(new char[clip_setup_memory_limit]);
    const stb_vorbis_alloc block{memory.get(), static_cast<int>(clip_setup_memory_limit)};
    const OpenedStream opened = open_stream(bytes, block);
    if (opened.error == VORBIS_outofmem) {
        return "stb_vorbis cannot open the stream: its setup needs more than the " +
               std::to_string(clip_setup_memory_limit) + " bytes of memory a clip may take";
    }
    if (opened.stream == nullptr) return "stb_vorbis cannot open the stream: " + stb_error_text(opened.error);
    const stb_vorbis_info info = stb_vorbis_get_info(opened.stream);
    stb_vorbis_close(opened.stream);

    VorbisStreamInfo result;
    auto block_size = decoder_block_size(bytes, info);
    if (auto* error = std::get_if<std::string>(&block_size)) return std::move(*error);
    result.decoder_memory_bytes = std::get<std::size_t>(block_size);
    return result;
}

VorbisDecoder::~VorbisDecoder() {
    // With a block stb_vorbis_close only walks its tables; the block itself goes with memory_.
    if (stream_ != nullptr) stb_vorbis_close(stream_);
}

bool VorbisDecoder::open(std::span<const std::uint8_t> bytes, std::size_t memory_bytes) {
    if (stream_ != nullptr || memory_bytes > static_cast<std::size_t>(INT32_MAX)) return false;
    // Uninitialised bytes, what std::make_unique_for_overwrite gives (Emscripten 3.1.6's libc++ lacks it):
    // stb_vorbis lays the block out itself, so filling it first would only cost time at every open.
    memory_ = std::unique_ptr<char[]>(new char[memory_bytes]);
    const stb_vorbis_alloc block{memory_.get(), static_cast<int>(memory_bytes)};
    stream_ = open_stream(bytes, block).stream;
    if (stream_ == nullptr) memory_.reset();
    return stream_ != nullptr;
}

int VorbisDecoder::mix_into(float* out, int frames, float volume) noexcept {
    int added = 0;
    while (added < frames) {
        if (frame_read_ == frame_length_) {
            // A frame of no samples is how stb_vorbis tells the end of the stream.
            float** channels = nullptr;
            frame_length_ = std::max(stb_vorbis_get_frame_float(stream_, nullptr, &channels), 0);
            frame_read_ = 0;
            if (frame_length_ == 0) break;
            left_ = channels[0];
            right_ = channels[1];
        }
        const int count = std::min(frames - added, frame_length_ - frame_read_);
        const float* left = left_ + frame_read_;
        const float* right = right_ + frame_read_;
        float* into = out + static_cast<std::ptrdiff_t>(added) * 2;
        for (int i = 0; i < count; ++i) {
            into[2 * i] += volume * left[i];
            into[2 * i + 1] += volume * right[i];
        }
        added += count;
        frame_read_ += count;
    }
    return added;
}

bool VorbisDecoder::rewind() noexcept {
    frame_length_ = 0;
    frame_read_ = 0;
    return stb_vorbis_seek_start(stream_) != 0;
}

}  // namespace tessarix
