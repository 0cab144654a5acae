// The browser's audio thread: the game's own audio layer (the clip check, the Vorbis decoders, the mixer with its
// 5 ms blocks and cut-offs) built a second time, as a wasm module of its own (tessarix-audio.wasm), for the page's
// AudioWorklet. Its processor (audio_worklet.js) hands it each clip once and each play as it comes through the
// node's port, and asks it for every 128-frame quantum at the context's rate. Nothing here waits or locks; what is
// allocated per play is the playback's copy of its clip and its decoder, as on the desktop's game thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio_layer.hpp"
#include "audio/mixer.hpp"
#include "shell/web/rate_converter.hpp"

namespace tessarix {
namespace {

struct WorkletMixer {
    explicit WorkletMixer(int output_rate) : converter(output_rate) {}

    AudioLayer layer;
    std::vector<ClipHandle> clips;
    std::vector<std::uint8_t> incoming;  // where the processor writes a clip's bytes
    std::vector<float> quantum;
    RateConverter converter;
};

}  // namespace
}  // namespace tessarix

#define TESSARIX_WORKLET_EXPORT(name) extern "C" __attribute__((export_name(#name), used))

using tessarix::WorkletMixer;

// The processor keeps the pointer: the module has no state of its own besides what it hands out here.
TESSARIX_WORKLET_EXPORT(tessarix_worklet_create) WorkletMixer* tessarix_worklet_create(int output_rate) {
    return new WorkletMixer(output_rate);
}

// Where the processor copies the next clip's `size` bytes before tessarix_worklet_add_clip.
TESSARIX_WORKLET_EXPORT(tessarix_worklet_clip_buffer)
std::uint8_t* tessarix_worklet_clip_buffer(WorkletMixer* mixer, int size) {
    mixer->incoming.resize(static_cast<std::size_t>(size));
    return mixer->incoming.data();
}

// Loads the bytes written there as the next clip. The game's thread has already checked them; 0 when they load
// here too, else 1 (and plays of the clip are dropped).
TESSARIX_WORKLET_EXPORT(tessarix_worklet_add_clip) int tessarix_worklet_add_clip(WorkletMixer* mixer) {
    const tessarix::ClipLoad load = tessarix::load_clip(mixer->layer, mixer->incoming);
    mixer->clips.push_back(load.status == tessarix::ClipLoadStatus::Loaded ? load.clip : tessarix::ClipHandle{});
    return load.status == tessarix::ClipLoadStatus::Loaded ? 0 : 1;
}

TESSARIX_WORKLET_EXPORT(tessarix_worklet_play)
void tessarix_worklet_play(WorkletMixer* mixer, int clip_index, int looping, float volume) {
    const auto index = static_cast<std::size_t>(clip_index);
    if (index >= mixer->clips.size() || mixer->clips[index].layer == nullptr) return;
    tessarix::play_clip(mixer->clips[index], looping != 0, volume);
}

// The next `frames` interleaved stereo frames at the context's rate; the pointer stays valid until the next call.
TESSARIX_WORKLET_EXPORT(tessarix_worklet_render) float* tessarix_worklet_render(WorkletMixer* mixer, int frames) {
    mixer->quantum.resize(static_cast<std::size_t>(frames) * tessarix::audio_channel_count);
    tessarix::Mixer& mix = *mixer->layer.mixer;
    if (mixer->converter.passes_through()) {
        tessarix::mix(mix, mixer->quantum.data(), frames);
    } else {
        mixer->converter.convert(mixer->quantum.data(), frames,
                                 [&](float* out, int count) { tessarix::mix(mix, out, count); });
    }
    tessarix::reclaim_playbacks(mixer->layer);
    return mixer->quantum.data();
}
