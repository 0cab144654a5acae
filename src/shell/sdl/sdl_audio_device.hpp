// The Linux audio output on SDL2: implements platform/audio_device.hpp on the system's default device, and
// comes back on its own when the output goes away (the sound server restarting, a device unplugged).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/audio_device.hpp"
#include "platform/unheard_output.hpp"

union SDL_Event;

namespace tessarix {

// How long a lost output waits between attempts to open the default output again.
inline constexpr double audio_retry_seconds = 1.0;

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

    // Game thread, for each event the shell takes: notes the removal of the open output, and the arrival
    // of an output device while the output is lost.
    void take_event(const SDL_Event& event);
    // Game thread, once per frame, after the events; `now_seconds` on any steady clock. A removed output is
    // closed and the default output opened again, at once and then every audio_retry_seconds or when an
    // output device arrives. While there is no output, the mixer is pulled here for the time gone by.
    void keep_output(double now_seconds);
    // True while an opened output has been lost and not yet opened again.
    [[nodiscard]] bool output_lost() const { return unheard_.has_value(); }

private:
    // One attempt at the default output, the audio subsystem already started. Leaves device_ set, or 0.
    std::optional<std::string> open_default_output();
    void release_output();
    void reopen(double now_seconds);

    AudioDeviceRequest request_{};  // SDL's thread reads it through the callback's user pointer
    std::uint32_t device_ = 0;      // an SDL_AudioDeviceID; 0 while closed
    int buffer_frames_ = 0;
    bool subsystem_started_ = false;
    bool started_ = false;
    bool removed_ = false;                  // SDL reported our output gone; closed at the next keep_output
    bool retry_now_ = false;                // an output device arrived while ours was lost
    std::optional<UnheardOutput> unheard_;  // stands in for the output while it is lost
    double last_unheard_pull_ = 0.0;
    double next_retry_ = 0.0;
};

}  // namespace tessarix
