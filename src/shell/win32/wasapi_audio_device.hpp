// The Windows audio output on WASAPI: implements platform/audio_device.hpp on the system's default render
// endpoint, on a thread of its own that pulls from the request's callback. The output follows the default
// endpoint when it changes and comes back when it has been lost; meanwhile the mixer is pulled unheard.
#pragma once

#include <mmdeviceapi.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/audio_device.hpp"
#include "shell/win32/wasapi_render_stream.hpp"

namespace tessarix {

// Makes the endpoint enumerator the output thread works with, handing over one reference. Called once per
// open(), on the output thread inside its multithreaded COM apartment. Tests hand in enumerators of their own.
using AudioEndpointsFactory = std::function<HRESULT(IMMDeviceEnumerator** endpoints)>;

// The system's enumerator: CoCreateInstance of MMDeviceEnumerator.
HRESULT create_system_audio_endpoints(IMMDeviceEnumerator** endpoints);

class WasapiAudioDevice final : public AudioDevice {
public:
    explicit WasapiAudioDevice(AudioEndpointsFactory endpoints = create_system_audio_endpoints);
    ~WasapiAudioDevice() override { close(); }

    // Starts the output thread, which opens the default endpoint and reports back before this returns. Errors
    // name the failing step and the system's description of the HRESULT. Only this first open can fail the
    // device: an endpoint lost later is looked for again, once a second, until close().
    [[nodiscard]] std::optional<std::string> open(const AudioDeviceRequest& request) override;
    // The first endpoint buffer's size. An endpoint opened later may ask for more frames per pull.
    [[nodiscard]] int buffer_frames() const override { return timing_.buffer_frames; }
    // The first endpoint stream's engine period, buffer and latency, and whether it runs in the low-latency
    // shared mode: for the latency benchmark. All zeros while closed.
    [[nodiscard]] StreamTiming stream_timing() const { return timing_; }
    void start() override;
    void close() override;

    // What the output thread shares with the owner; only the events change after open().
    struct Control {
        AudioDeviceRequest request{};
        AudioEndpointsFactory endpoints;
        HANDLE start_event = nullptr;  // set once by start()
        HANDLE stop_event = nullptr;   // set once by close()
    };

private:
    Control control_{};
    std::thread thread_;
    StreamTiming timing_{};
};

}  // namespace tessarix
