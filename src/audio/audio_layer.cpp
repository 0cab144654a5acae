// The audio layer: clips are kept and play requests counted; nothing reaches a device yet.
#include "audio/audio_layer.hpp"

namespace tessarix {

ClipLoad load_clip(AudioLayer& layer, std::span<const std::uint8_t> bytes) {
    layer.clips.push_back(LoadedClip{{bytes.begin(), bytes.end()}, 0});
    ClipLoad load;
    load.status = ClipLoadStatus::Loaded;
    load.clip = ClipHandle{&layer, static_cast<std::uint32_t>(layer.clips.size() - 1)};
    return load;
}

void poll_clip_load(ClipLoad&) {}

void play_clip(ClipHandle clip, bool /*looping*/, float /*volume*/) {
    ++clip.layer->clips[clip.index].plays_requested;
}

}  // namespace tessarix
