// The game's own PulseAudio playback stream (PipeWire's PulseAudio layer included), used in place of SDL's
// PulseAudio backend. SDL 2.26's backend runs a hotplug thread that copies the server's default sink name on
// every sink or source change and crashes when the server answers that it has none: the last sink going away
// while the game plays could end the game. This stream asks the server nothing but to play.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "platform/audio_device.hpp"

namespace tessarix {

// What the server lists the game and its stream as.
struct PulseStreamNames {
    std::string application;  // application.name
    std::string stream;       // media.name
};

class PulseAudioOutput {
public:
    // The request and the pull clock stay the caller's and must outlive the output.
    PulseAudioOutput(const AudioDeviceRequest& request, std::atomic<std::int64_t>& last_pull_ns);
    ~PulseAudioOutput() { close(); }
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    // Connects to the server (never starting one) and opens a float stream on its default sink at the request's
    // rate and channels, with about one buffer of latency; silence until start(). On failure, the server's or
    // libpulse's description of the error, and the output is closed.
    [[nodiscard]] std::optional<std::string> open(const PulseStreamNames& names);
    // From here on each request of the server for sound pulls the request's function.
    void start() { started_.store(true, std::memory_order_release); }
    // True once the stream or the connection has failed: its sink gone with no other to move to, or the
    // server gone. Read on any thread.
    [[nodiscard]] bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Stops libpulse's thread, so no pull is running or will run, and lets go of the server.
    void close();

private:
    static void on_context_state(pa_context* context, void* user);
    static void on_stream_state(pa_stream* stream, void* user);
    static void on_writable(pa_stream* stream, std::size_t bytes, void* user);
    [[nodiscard]] std::optional<std::string> connect_context(const PulseStreamNames& names);
    [[nodiscard]] std::optional<std::string> connect_stream(const PulseStreamNames& names);
    // Waits, unlocked, until `ready` holds or `broken` does, or too long has gone by.
    template <typename Ready, typename Broken>
    [[nodiscard]] bool wait_for(Ready ready, Broken broken);
    [[nodiscard]] std::string context_error(const char* doing) const;

    const AudioDeviceRequest& request_;
    std::atomic<std::int64_t>& last_pull_ns_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> started_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace tessarix
