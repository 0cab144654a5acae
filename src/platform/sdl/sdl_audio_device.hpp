// The Linux audio output on SDL2: implements platform/audio_device.hpp on the system's default device.
#pragma once

#include <cstdint>

#include "platform/audio_device.hpp"

namespace tessarix {

class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override { close(); }

    // Starts SDL's audio subsystem itself (the shell starts only video). Asks for float samples at the
    // request's rate and channel count and lets SDL convert to whatever the hardware takes; only the
    // buffer size may differ, and buffer_frames() reports what SDL chose. Errors are SDL_GetError()'s text.
    [[nodiscard]] std::optional<std::string> open(const AudioDeviceRequest& request) override;
    [[nodiscard]] int buffer_frames() const override { return buffer_frames_; }
    void start() override;
    void close() override;

private:
    AudioDeviceRequest request_{};  // SDL's thread reads it through the callback's user pointer
    std::uint32_t device_ = 0;      // an SDL_AudioDeviceID; 0 while closed
    int buffer_frames_ = 0;
};

}  // namespace tessarix
