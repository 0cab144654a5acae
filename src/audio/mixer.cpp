// Mixing block by block, starting queued playbacks at block boundaries and handing ended ones back.
#include "audio/mixer.hpp"

#include <algorithm>

#include "platform/trap.hpp"

namespace tessarix {
namespace {

void retire(Mixer& mixer, Playback* playback) noexcept {
    // Cannot fail while retire_queue_capacity holds (see mixer.hpp); losing track of a playback would leak
    // it, and freeing it here would take the heap's lock on the audio thread.
    if (!mixer.retired.try_push(playback)) trap();
}

// The voice a new playback of `clip_index` takes: that clip's own, else a free one, else the oldest.
MixerVoice& voice_for(Mixer& mixer, std::uint32_t clip_index) {
    MixerVoice* free_voice = nullptr;
    MixerVoice* oldest = &mixer.voices[0];
    for (MixerVoice& voice : mixer.voices) {
        if (voice.playback == nullptr) {
            if (free_voice == nullptr) free_voice = &voice;
        } else if (voice.playback->clip_index == clip_index) {
            return voice;
        } else if (voice.started_at < oldest->started_at) {
            oldest = &voice;
        }
    }
    return free_voice != nullptr ? *free_voice : *oldest;
}

void start_queued_playbacks(Mixer& mixer) noexcept {
    Playback* playback = nullptr;
    while (mixer.starts.try_pop(playback)) {
        MixerVoice& voice = voice_for(mixer, playback->clip_index);
        if (voice.playback != nullptr) retire(mixer, voice.playback);  // cut off at once: no fade
        voice = MixerVoice{playback, mixer.frames_mixed};
    }
}

// Frames within one block: every voice decoded and summed into `out`, then limited.
void mix_within_block(Mixer& mixer, float* out, int frames) noexcept {
    const auto samples = static_cast<std::size_t>(frames) * audio_channel_count;
    std::fill_n(out, samples, 0.0f);
    for (MixerVoice& voice : mixer.voices) {
        if (voice.playback == nullptr) continue;
        const int rendered = mix_playback(*voice.playback, out, frames);
        if (rendered < frames) {
            retire(mixer, voice.playback);
            voice = MixerVoice{};
        }
    }
    limit_mix(mixer.limiter, out, frames);
}

}  // namespace

void mix(Mixer& mixer, float* out, int frames) noexcept {
    while (frames > 0) {
        const auto into_block = static_cast<int>(mixer.frames_mixed % mixer_block_frames);
        if (into_block == 0) start_queued_playbacks(mixer);
        const int chunk = std::min(frames, mixer_block_frames - into_block);
        mix_within_block(mixer, out, chunk);
        out += static_cast<std::size_t>(chunk) * audio_channel_count;
        frames -= chunk;
        mixer.frames_mixed += static_cast<std::uint64_t>(chunk);
    }
}

void pull_mix(void* mixer, float* out, int frames) noexcept { mix(*static_cast<Mixer*>(mixer), out, frames); }

}  // namespace tessarix
