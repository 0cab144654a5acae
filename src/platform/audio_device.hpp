// The audio output contract each backend implements (sdl/, win32/, and the null device for tests): the
// device pulls interleaved float frames from a callback on its own schedule; it never mixes.
#pragma once

#include <optional>
#include <string>

namespace tessarix {

// Fills `frames` interleaved frames of the opened channel count at `out`. Runs on the device's thread.
using AudioPull = void (*)(void* user, float* out, int frames);

struct AudioDeviceRequest {
    int sample_rate = 48000;
    int channel_count = 2;
    int buffer_frames = 256;  // a wish: the device reports the size it obtained
    AudioPull pull = nullptr;
    void* user = nullptr;
};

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
