// The game's side of audio: load a clip from bytes, play a loaded clip. Decoding, mixing and the device
// live behind it; the shell opens the device with audio_device_request().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_device.hpp"

namespace tessarix {

struct AudioLayer;
struct Mixer;

// A loaded clip, valid for the whole run. It names its layer so that playing needs nothing else.
struct ClipHandle {
    AudioLayer* layer = nullptr;
    std::uint32_t index = 0;
    friend bool operator==(const ClipHandle&, const ClipHandle&) = default;
};

enum class ClipLoadStatus : std::uint8_t { Pending, Loaded, Failed };

// A load as its caller holds it. The layer's loads come back finished; a loader that worked in the background
// would fill in a Pending load later, and the caller would read it again at its next frame.
struct ClipLoad {
    ClipLoadStatus status = ClipLoadStatus::Pending;
    ClipHandle clip;
    std::string error;  // printable description when Failed
};

struct LoadedClip {
    std::vector<std::uint8_t> bytes;       // the layer's private copy; every playback copies it afresh
    std::size_t decoder_memory_bytes = 0;  // the block a decoder of this clip is known to open in
};

// Lives as long as the game, on the game thread. A device pulling its mixer must be closed before the
// layer goes away.
struct AudioLayer {
    AudioLayer();
    AudioLayer(const AudioLayer&) = delete;
    AudioLayer& operator=(const AudioLayer&) = delete;
    ~AudioLayer();

    std::vector<LoadedClip> clips;
    std::unique_ptr<Mixer> mixer;   // shared with the audio thread through its queues only
    RemoteMixer* remote = nullptr;  // set by a device that mixes elsewhere: loads and plays go there instead
};

// Validates a whole clip (Ogg framing, Vorbis headers, the game's audio format) and keeps a copy of it.
// Finishes at once: the load comes back Loaded, or Failed with the first fault found.
[[nodiscard]] ClipLoad load_clip(AudioLayer& layer, std::span<const std::uint8_t> bytes);

// Plays a clip once or looped at a volume, cutting off its previous playback, within 5 ms of mixed
// output. Never waits: when the mixer is not taking requests the play is dropped. Throws
// std::invalid_argument for a handle that no load returned.
void play_clip(ClipHandle clip, bool looping, float volume);

// Game thread: frees the playbacks the mixer has finished with, ended or cut off, and says how many.
// play_clip does this too.
std::size_t reclaim_playbacks(AudioLayer& layer);

// What the shell opens its audio device with: the mixer's format and its pull callback.
[[nodiscard]] AudioDeviceRequest audio_device_request(AudioLayer& layer);

}  // namespace tessarix
