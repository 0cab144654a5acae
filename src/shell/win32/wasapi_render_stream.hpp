// One shared-mode, event-driven float stream on the default render endpoint: opened, refilled and closed
// by the WASAPI output thread, which opens a new one whenever the endpoint goes away or the default moves.
#pragma once

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/audio_device.hpp"
#include "shell/win32/win32_com.hpp"

namespace tessarix {

// Why play_until() came back.
enum class StreamEnd {
    Stopped,         // the stop event: the device is closing
    DefaultChanged,  // the default endpoint moved: time to follow it
    Failed,          // the stream broke (endpoint unplugged or invalidated, engine silent, a wait failed)
};

class RenderStream {
public:
    RenderStream() = default;
    ~RenderStream() { close(); }
    RenderStream(const RenderStream&) = delete;
    RenderStream& operator=(const RenderStream&) = delete;

    // Activates the default console render endpoint of `endpoints` with float samples at the request's rate and
    // channel count (the audio engine converts to the endpoint's own format), signalling `ready` whenever the
    // engine wants more. A printable description on failure, and the stream stays closed.
    [[nodiscard]] std::optional<std::string> open(IMMDeviceEnumerator& endpoints, const AudioDeviceRequest& request,
                                                  HANDLE ready);
    [[nodiscard]] bool is_open() const { return client_.get() != nullptr; }
    [[nodiscard]] int buffer_frames() const { return static_cast<int>(buffer_frames_); }

    // Starts the stream and refills it each time the engine signals, until `stop` or `default_changed` is
    // set or the stream fails. Allocates nothing.
    [[nodiscard]] StreamEnd play_until(HANDLE stop, HANDLE default_changed);
    // Stops and lets go of the endpoint; the stream can be opened again.
    void close();

private:
    // The open's steps; `step` names the one that failed.
    [[nodiscard]] HRESULT activate(IMMDeviceEnumerator& endpoints, const char*& step);
    [[nodiscard]] HRESULT refill();

    AudioDeviceRequest request_{};
    HANDLE ready_ = nullptr;
    ComRef<IMMDevice> device_;
    ComRef<IAudioClient> client_;
    ComRef<IAudioRenderClient> render_;
    UINT32 buffer_frames_ = 0;
    bool started_ = false;
};

}  // namespace tessarix
