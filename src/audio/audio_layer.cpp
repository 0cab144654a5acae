// The audio layer's game-thread side: loading clips, opening playbacks and queueing them for the mixer,
// and freeing the ones that come back.
#include "audio/audio_layer.hpp"

#include <stdexcept>
#include <utility>
#include <variant>

#include "audio/mixer.hpp"
#include "audio/ogg_clip_check.hpp"
#include "audio/playback.hpp"
#include "audio/vorbis_decoder.hpp"

namespace tessarix {
namespace {

// About 10.7 ms at 48 kHz: the smallest buffer with which a busy machine plays without dropouts on PulseAudio
// and on PipeWire (bench/device_buffer.py; the figures are in docs/BENCHMARKS.md).
constexpr int requested_buffer_frames = 512;

ClipLoad failed_load(std::string error) {
    ClipLoad load;
    load.status = ClipLoadStatus::Failed;
    load.error = std::move(error);
    return load;
}

}  // namespace

AudioLayer::AudioLayer() : mixer(std::make_unique<Mixer>()) {}

// The device is closed by now, so the audio thread's voices and queue ends are this thread's to free.
AudioLayer::~AudioLayer() {
    Playback* playback = nullptr;
    while (mixer->starts.try_pop(playback)) delete playback;
    for (MixerVoice& voice : mixer->voices) delete voice.playback;
    while (mixer->retired.try_pop(playback)) delete playback;
}

ClipLoad load_clip(AudioLayer& layer, std::span<const std::uint8_t> bytes) {
    if (auto fault = check_ogg_vorbis_clip(bytes)) return failed_load(std::move(*fault));
    auto inspected = inspect_vorbis_stream(bytes);
    if (auto* error = std::get_if<std::string>(&inspected)) return failed_load(std::move(*error));
    // The clip check has made sure of the format; the decoder only says how much memory it needs.
    const VorbisStreamInfo& info = std::get<VorbisStreamInfo>(inspected);

    layer.clips.push_back(LoadedClip{{bytes.begin(), bytes.end()}, info.decoder_memory_bytes});
    if (layer.remote != nullptr) layer.remote->add_clip(layer.clips.back().bytes);
    ClipLoad load;
    load.status = ClipLoadStatus::Loaded;
    load.clip = ClipHandle{&layer, static_cast<std::uint32_t>(layer.clips.size() - 1)};
    return load;
}

void play_clip(ClipHandle clip, bool looping, float volume) {
    // Only a load hands out handles; a default one is a fault in the caller, not a sound to skip. Nothing
    // catches it: it ends the program through the fatal report.
    if (clip.layer == nullptr || clip.index >= clip.layer->clips.size()) {
        throw std::invalid_argument("play_clip was given a ClipHandle that no load returned");
    }
    AudioLayer& layer = *clip.layer;
    const LoadedClip& loaded = layer.clips[clip.index];
    if (layer.remote != nullptr) {
        // Copied and decoded where it is mixed: the game's thread only says which clip.
        layer.remote->play(clip.index, looping, volume);
        return;
    }
    reclaim_playbacks(layer);
    // Checked first so that a mixer that is not pulling costs no decoder per hit. Only this thread
    // pushes, so the room cannot vanish before the push.
    if (!layer.mixer->starts.has_room()) return;
    std::unique_ptr<Playback> playback =
        open_playback(loaded.bytes, loaded.decoder_memory_bytes, clip.index, looping, volume);
    if (playback == nullptr || !layer.mixer->starts.try_push(playback.get())) return;
    (void)playback.release();  // the mixer's now, until it comes back through `retired`
}

std::size_t reclaim_playbacks(AudioLayer& layer) {
    std::size_t freed = 0;
    Playback* playback = nullptr;
    while (layer.mixer->retired.try_pop(playback)) {
        delete playback;
        ++freed;
    }
    return freed;
}

namespace {

void hand_over(void* user, RemoteMixer* remote) {
    auto& layer = *static_cast<AudioLayer*>(user);
    layer.remote = remote;
    for (const LoadedClip& clip : layer.clips) remote->add_clip(clip.bytes);
}

void pull_layer_mix(void* user, float* out, int frames) noexcept {
    mix(*static_cast<AudioLayer*>(user)->mixer, out, frames);
}

}  // namespace

AudioDeviceRequest audio_device_request(AudioLayer& layer) {
    AudioDeviceRequest request;
    request.sample_rate = audio_sample_rate;
    request.channel_count = audio_channel_count;
    request.buffer_frames = requested_buffer_frames;
    request.pull = &pull_layer_mix;
    request.hand_over = &hand_over;
    request.user = &layer;
    return request;
}

}  // namespace tessarix
