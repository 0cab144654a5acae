// One shared-mode, event-driven float stream on the default render endpoint, woken once per mixer block where
// the system lets a stream choose its period: opened, refilled and closed by the WASAPI output thread, which
// opens a new one whenever the endpoint goes away or the default moves.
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

// What an open stream got from the audio engine: how often it is woken, how much it may queue, and how far
// behind the engine plays what is written. For the latency benchmark; the game plays the same either way.
struct StreamTiming {
    int period_frames = 0;              // frames per engine period; 0 when the engine did not say
    int buffer_frames = 0;              // the endpoint buffer, the most one refill writes
    REFERENCE_TIME stream_latency = 0;  // in 100-nanosecond units; 0 when the engine did not say
    bool low_latency = false;  // IAudioClient3's shared stream at a period of our choosing, not the classic one
};

// The period, in frames, to ask IAudioClient3 for, given what GetSharedModeEnginePeriod reported: the shortest
// multiple of the fundamental period within [min, max] that is no shorter than the mixer's block. A shorter
// one gains a sound little, as it still waits for the next block to start, while the engine moves every stream
// on the endpoint to it, where drivers glitch. Nothing when no such period exists or the figures make no sense
// (no fundamental period, a minimum of 0 or above the maximum): the classic stream is then the one to open.
[[nodiscard]] std::optional<UINT32> low_latency_period(UINT32 fundamental_period, UINT32 min_period, UINT32 max_period,
                                                       UINT32 block_frames);

class RenderStream {
public:
    RenderStream() = default;
    ~RenderStream() { close(); }
    RenderStream(const RenderStream&) = delete;
    RenderStream& operator=(const RenderStream&) = delete;

    // Activates the default console render endpoint of `endpoints` with float samples at the request's rate and
    // channel count, signalling `ready` whenever the engine wants more. Where the engine lets a stream choose its
    // period (Windows 10 and later), the stream runs at low_latency_period(); otherwise, or when any step of that
    // stream fails short of a lost endpoint, it takes the classic shared mode, where the engine converts to the
    // endpoint's own format and sizes the buffer from its own period. A printable description on failure, and
    // the stream stays closed.
    [[nodiscard]] std::optional<std::string> open(IMMDeviceEnumerator& endpoints, const AudioDeviceRequest& request,
                                                  HANDLE ready);
    [[nodiscard]] bool is_open() const { return client_.get() != nullptr; }
    [[nodiscard]] int buffer_frames() const { return timing_.buffer_frames; }
    // All zeros while closed.
    [[nodiscard]] const StreamTiming& timing() const { return timing_; }

    // Starts the stream and refills it each time the engine signals, until `stop` or `default_changed` is
    // set or the stream fails. Allocates nothing.
    [[nodiscard]] StreamEnd play_until(HANDLE stop, HANDLE default_changed);
    // Stops and lets go of the endpoint; the stream can be opened again.
    void close();

private:
    // The open's steps; `step` names the one that failed.
    [[nodiscard]] HRESULT activate(IMMDeviceEnumerator& endpoints, const char*& step);
    [[nodiscard]] HRESULT activate_client();
    // `client_spent` tells whether the client went through an initialisation, after which it is not initialised
    // again.
    [[nodiscard]] HRESULT open_low_latency(const WAVEFORMATEX& format, bool& client_spent, const char*& step);
    [[nodiscard]] HRESULT initialize_low_latency(const WAVEFORMATEX& format, bool& client_spent);
    [[nodiscard]] HRESULT initialize_classic(const WAVEFORMATEX& format);
    [[nodiscard]] HRESULT finish_opening(const char*& step);
    [[nodiscard]] HRESULT refill();

    AudioDeviceRequest request_{};
    HANDLE ready_ = nullptr;
    ComRef<IMMDevice> device_;
    ComRef<IAudioClient> client_;
    ComRef<IAudioRenderClient> render_;
    StreamTiming timing_{};
    bool started_ = false;
};

}  // namespace tessarix
