// The browser's audio output on Web Audio: implements platform/audio_device.hpp. Where the browser has AudioWorklet
// the mixer runs on the audio thread (a RemoteMixer: the device takes the clips and plays and posts them there);
// elsewhere a ScriptProcessorNode pulls the game's mixer on the page's main thread. Either converts the mixer's
// 48 kHz to the rate the context runs at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_device.hpp"
#include "platform/unheard_output.hpp"
#include "shell/web/rate_converter.hpp"

namespace tessarix {

// The frames an AudioWorklet renders at a time (Web Audio's render quantum).
inline constexpr int web_audio_quantum_frames = 128;

// Frames the fallback's script node pulls at a time (a power of two from 256 to 16384, as the node takes). The
// node is answered on the page's main thread, which the page's own frames can hold up for tens of milliseconds:
// 2048 (42.7 ms) is the smallest size that played the game without a dropout on a quiet machine, and the one
// with the fewest on a busy one (docs/BENCHMARKS.md, "Dropouts by node size").
inline constexpr int web_audio_buffer_frames = 2048;
static_assert(web_audio_buffer_frames >= 256 && web_audio_buffer_frames <= 16384 &&
                  (web_audio_buffer_frames & (web_audio_buffer_frames - 1)) == 0,
              "a ScriptProcessorNode takes a power of two from 256 to 16384 frames");

// How long a resume asked for by a gesture may take before the mixer is drained unheard again: a browser
// may hold the resume until the gesture's end (a finger's touchend) or refuse it for good.
inline constexpr double web_audio_resume_grace_seconds = 0.5;

class WebAudioDevice final : public AudioDevice, public RemoteMixer {
public:
    ~WebAudioDevice() override { close(); }

    // Checks that the browser has Web Audio. The context, at the request's rate where the browser gives it, and its
    // node are made once the first frame is drawn, or at a gesture before that; a context the browser then
    // refuses ends the game with the same report as a failed open. It starts suspended where the browser's
    // autoplay policy says so.
    [[nodiscard]] std::optional<std::string> open(const AudioDeviceRequest& request) override;
    [[nodiscard]] int buffer_frames() const override;
    void start() override;
    void close() override;

    // Inside the handler of a press or a key going down, where the browser lets a page start its sound:
    // resumes a context that is not running.
    void resume_in_gesture(double now_seconds);
    // Once per frame: makes the context in the frame after the first; while the context is not running (and
    // no resume is on its way), the mixer is pulled for the time gone by and the sound thrown away, as a
    // desktop does without an output.
    void keep_output(double now_seconds);

    // The script node's pull: fills the device's buffer with `frames` interleaved frames at the context's rate and
    // returns it.
    float* pull(int frames);

    // The worklet's side (RemoteMixer), on the game's thread: each clip once, and the plays.
    void add_clip(std::span<const std::uint8_t> bytes) override;
    void play(std::uint32_t clip_index, bool looping, float volume) override;

private:
    void make_context();
    [[nodiscard]] bool resume_on_its_way() const;

    AudioDeviceRequest request_{};
    std::vector<float> buffer_;
    std::optional<UnheardOutput> unheard_;
    bool opened_ = false;
    bool started_ = false;
    bool context_made_ = false;
    bool worklet_ = false;                    // the mixer runs on the audio thread
    std::optional<RateConverter> converter_;  // the script node's, at a context rate other than the mixer's
    double now_seconds_ = 0.0;
    double last_unheard_pull_ = -1.0;  // -1: not draining
    double resume_asked_at_ = -1.0;    // -1: no resume on its way
};

}  // namespace tessarix
