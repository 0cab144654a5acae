// The SDL backend's audio output: implements platform/audio_device.hpp on the system's default device, through
// SDL2's audio and, on Linux where the build has libpulse (TESSARIX_PULSEAUDIO), through the game's own PulseAudio
// stream where a PulseAudio server has an output; it comes back on its own when the output goes away (the sound
// server restarting, a device unplugged).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_device.hpp"
#include "platform/unheard_output.hpp"
#if TESSARIX_PULSEAUDIO
#include "shell/sdl/pulse_audio_output.hpp"
#endif

union SDL_Event;

namespace tessarix {

// How long a lost output waits between attempts to open the default output again.
inline constexpr double audio_retry_seconds = 1.0;
// How long an output may go without asking for sound before it counts as lost: SDL's PipeWire backend
// reports no removal when its server goes away, it only stops pulling. Two seconds are many buffers of any
// size SDL picks, and longer than any stall of a busy machine seen here.
inline constexpr double audio_silence_seconds = 2.0;

class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override { close(); }

    // On a PulseAudio server with a default sink, opens the game's own stream there (a build with libpulse);
    // otherwise starts SDL's audio subsystem itself (the shell starts only video), never its PulseAudio backend
    // where the game has its own stream. Asks for float samples at the request's rate and channel count and lets
    // the server or SDL convert to whatever the hardware takes; only the buffer size may differ, and
    // buffer_frames() reports what was chosen. Errors are libpulse's or SDL_GetError()'s text, or say that the
    // sound server has no output. The output found at the first open (PulseAudio, or the driver SDL started
    // with) is the one every later reopen uses.
    [[nodiscard]] std::optional<std::string> open(const AudioDeviceRequest& request) override;
    [[nodiscard]] int buffer_frames() const override { return buffer_frames_; }
    void start() override;
    void close() override;

    // Game thread, for each event the shell takes: notes the removal of the open output, and the arrival
    // of an output device while the output is lost.
    void take_event(const SDL_Event& event);
    // Game thread, once per frame, after the events; `now_seconds` on any steady clock. An output removed, or
    // silent for audio_silence_seconds, is closed and the default output opened again on the same driver, at
    // once and then every audio_retry_seconds or when an output device arrives; one line on standard error
    // says that the sound went away, none per attempt. While there is no output, the mixer is pulled here for
    // the time gone by.
    void keep_output(double now_seconds);
    // True while an opened output has been lost and not yet opened again.
    [[nodiscard]] bool output_lost() const { return unheard_.has_value(); }

    // SDL's or libpulse's thread reads these through the callback's user pointer.
    struct CallbackShared {
        AudioDeviceRequest request{};
        std::atomic<std::int64_t> last_pull_ns{0};  // steady clock, at the start of SDL's last call
    };

private:
    [[nodiscard]] bool output_open() const;
    // One attempt at the default output on the output in use (any, the first time), unless the sound server
    // there is known to have no output. Leaves device_ or pulse_ set, or neither.
    std::optional<std::string> open_output();
    // The game's own PulseAudio stream, where the build has it: open, failed, started, closed.
#if TESSARIX_PULSEAUDIO
    std::optional<std::string> open_pulse_output();
#endif
    [[nodiscard]] bool pulse_open() const;
    [[nodiscard]] bool pulse_failed() const;
    void start_pulse();
    void close_pulse();
    // Starts the audio subsystem on the driver in use (any, the first time).
    std::optional<std::string> start_subsystem();
    // One attempt at SDL's default output, the audio subsystem already started. Leaves device_ set, or 0.
    std::optional<std::string> open_default_output();
    void start_output();
    [[nodiscard]] bool output_silent() const;
    void lose_output(double now_seconds);
    void release_output();
    void reopen(double now_seconds);

    CallbackShared shared_;
    AudioDeviceRequest& request_ = shared_.request;
    std::string driver_;        // "pulseaudio", or the driver SDL started with at the first open; empty before
    std::uint32_t device_ = 0;  // an SDL_AudioDeviceID; 0 while closed
#if TESSARIX_PULSEAUDIO
    std::unique_ptr<PulseAudioOutput> pulse_;  // the game's own PulseAudio stream while open
#endif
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
