// The audio output contract each backend implements (sdl/, win32/, and the null device for tests): the
// device pulls interleaved float frames from a callback on its own schedule; it never mixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessarix {

// Fills `frames` interleaved frames of the opened channel count at `out`. Runs on the device's thread.
using AudioPull = void (*)(void* user, float* out, int frames);

// A mixer on an audio thread whose memory the game's cannot reach (the browser's audio worklet runs the audio
// layer again, as a module of its own): a device that has one takes the clips and the plays instead of pulling.
// Called on the game's thread; neither call may wait.
class RemoteMixer {
public:
    virtual ~RemoteMixer() = default;
    // Each loaded clip once, in load order: the first is clip index 0.
    virtual void add_clip(std::span<const std::uint8_t> bytes) = 0;
    virtual void play(std::uint32_t clip_index, bool looping, float volume) = 0;
};

// Hands the layer's mixing over to `remote` for good: the clips loaded so far go to it at once, later loads and
// every play as they come, and `pull` is no longer to be called.
using AudioHandOver = void (*)(void* user, RemoteMixer* remote);

// The audio layer fills every field (audio_device_request); nothing here is a default a device may rely on.
struct AudioDeviceRequest {
    int sample_rate = 0;    // frames per second
    int channel_count = 0;  // interleaved channels a frame
    int buffer_frames = 0;  // a wish: the device reports the size it obtained
    AudioPull pull = nullptr;
    AudioHandOver hand_over = nullptr;  // only a device with a RemoteMixer calls it
    void* user = nullptr;
};

// The limits every device accepts: 1 to 8 channels (7.1 at most), 8 to 384 kHz, and
// 1 to 65535 frames per buffer (SDL's field is 16 bits).
inline constexpr int max_audio_channels = 8;
inline constexpr int min_audio_sample_rate = 8000;
inline constexpr int max_audio_sample_rate = 384000;
inline constexpr int max_audio_buffer_frames = 65535;

// What is wrong with a request, for the device's open() to return; nothing when every device can serve it.
[[nodiscard]] std::optional<std::string> audio_request_problem(const AudioDeviceRequest& request);

// The fatal report's message for an output that cannot be opened, in the same words wherever the game finds
// out: at start-up, or, in the browser, when the page makes its audio context after the first frame.
[[nodiscard]] std::string audio_output_failure(std::string_view problem);

// The callback always sees the requested rate and channel count; a device whose hardware differs
// converts behind it.
class AudioDevice {
public:
    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    virtual ~AudioDevice() = default;

    // Opens the output, silent until start(). On failure a printable description, and the device stays closed.
    [[nodiscard]] virtual std::optional<std::string> open(const AudioDeviceRequest& request) = 0;
    // Frames per pull as obtained when opening; 0 while closed.
    [[nodiscard]] virtual int buffer_frames() const = 0;
    virtual void start() = 0;
    // Stops pulling and waits for a pull in progress, so the callback's `user` may go away afterwards.
    // Closing a closed device does nothing.
    virtual void close() = 0;
};

}  // namespace tessarix
