// The Windows audio output on WASAPI: implements platform/audio_device.hpp on the default render endpoint,
// shared mode, event driven, on a thread of its own that pulls from the request's callback.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/audio_device.hpp"

namespace tessarix {

class WasapiAudioDevice final : public AudioDevice {
public:
    WasapiAudioDevice() = default;
    ~WasapiAudioDevice() override { close(); }

    // Starts the output thread, which opens the endpoint with float samples at the request's rate and
    // channel count (the audio engine converts to the device's own format) and reports back before this
    // returns. Errors name the failing step and the system's description of the HRESULT.
    [[nodiscard]] std::optional<std::string> open(const AudioDeviceRequest& request) override;
    // The endpoint buffer's size: the most frames one pull asks for.
    [[nodiscard]] int buffer_frames() const override { return buffer_frames_; }
    void start() override;
    void close() override;

    // What the output thread shares with the owner; only the events change after open().
    struct Control {
        AudioDeviceRequest request{};
        HANDLE start_event = nullptr;  // set once by start()
        HANDLE stop_event = nullptr;   // set once by close()
    };

private:
    Control control_{};
    std::thread thread_;
    int buffer_frames_ = 0;
};

}  // namespace tessarix
