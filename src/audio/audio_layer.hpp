// The game's side of audio: load a clip from bytes, play a loaded clip. Mixing and output live behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessarix {

struct AudioLayer;

// A loaded clip, valid for the whole run. It names its layer so that playing needs nothing else.
struct ClipHandle {
    AudioLayer* layer = nullptr;
    std::uint32_t index = 0;
    friend bool operator==(const ClipHandle&, const ClipHandle&) = default;
};

enum class ClipLoadStatus : std::uint8_t { Pending, Loaded, Failed };

struct ClipLoad {
    ClipLoadStatus status = ClipLoadStatus::Pending;
    ClipHandle clip;
    std::string error;  // printable description when Failed
};

struct LoadedClip {
    std::vector<std::uint8_t> bytes;  // the layer's private copy
    std::uint64_t plays_requested = 0;
};

struct AudioLayer {
    std::vector<LoadedClip> clips;
};

// Starts loading a clip from bytes in memory; the layer keeps its own copy.
[[nodiscard]] ClipLoad load_clip(AudioLayer& layer, std::span<const std::uint8_t> bytes);

// Moves a pending load on; a finished load is left as it is.
void poll_clip_load(ClipLoad& load);

// Plays a clip once or looped at a volume, cutting off its previous playback. Never waits.
void play_clip(ClipHandle clip, bool looping, float volume);

}  // namespace tessarix
