// Opening a playback on the game thread, and decoding it in small pieces on the audio thread.
#include "audio/playback.hpp"

#include "audio/audio_format.hpp"

namespace tessarix {

std::unique_ptr<Playback> open_playback(std::span<const std::uint8_t> clip_bytes, std::size_t decoder_memory_bytes,
                                        std::uint32_t clip_index, bool looping, float volume) {
    auto playback = std::make_unique<Playback>();
    playback->clip_index = clip_index;
    playback->looping = looping;
    playback->volume = volume;
    playback->bytes.assign(clip_bytes.begin(), clip_bytes.end());
    if (!playback->decoder.open(playback->bytes, decoder_memory_bytes)) return nullptr;
    return playback;
}

int mix_playback(Playback& playback, float* out, int frames) noexcept {
    int written = 0;
    // A looping clip that gives nothing right after a rewind would spin here for ever: it ends instead.
    bool rewound_without_output = false;
    while (written < frames) {
        const int added =
            playback.decoder.mix_into(out + written * audio_channel_count, frames - written, playback.volume);
        written += added;
        if (added > 0) rewound_without_output = false;
        if (written == frames || !playback.looping || rewound_without_output) break;
        if (!playback.decoder.rewind()) break;
        rewound_without_output = true;
    }
    return written;
}

}  // namespace tessarix
