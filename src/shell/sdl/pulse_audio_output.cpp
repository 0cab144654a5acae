// A PulseAudio playback stream on libpulse's threaded main loop: the server asks for sound on libpulse's thread,
// which pulls the mixer straight into the stream's buffer; the game thread only opens, starts and closes.
#include "shell/sdl/pulse_audio_output.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <pulse/error.h>
#include <pulse/proplist.h>

#include "shell/sdl/steady_ns.hpp"

namespace tessarix {
namespace {

// A local server answers in milliseconds; one that takes longer than this to take a stream is not played on.
constexpr std::chrono::milliseconds connect_patience{2000};
// PulseAudio's own word for a game's sound, for desktops that route or duck by role.
constexpr const char* pulse_media_role = "game";

}  // namespace

PulseAudioOutput::PulseAudioOutput(const AudioDeviceRequest& request, std::atomic<std::int64_t>& last_pull_ns)
    : request_(request), last_pull_ns_(last_pull_ns) {}

std::optional<std::string> PulseAudioOutput::open(const PulseStreamNames& names) {
    std::optional<std::string> error = connect_context(names);
    if (!error) error = connect_stream(names);
    if (error) close();
    return error;
}

std::optional<std::string> PulseAudioOutput::connect_context(const PulseStreamNames& names) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return std::string("libpulse cannot make its main loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), names.application.c_str());
    if (context_ == nullptr) return std::string("libpulse cannot make a context");
    pa_context_set_state_callback(context_, &on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return context_error("connecting to the sound server");
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return std::string("libpulse cannot start its thread");
    const bool ready = wait_for([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
                                [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
    if (!ready) return context_error("connecting to the sound server");
    return std::nullopt;
}

std::optional<std::string> PulseAudioOutput::connect_stream(const PulseStreamNames& names) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(request_.sample_rate),
                              static_cast<std::uint8_t>(request_.channel_count)};
    const auto buffer_bytes =
        static_cast<std::uint32_t>(request_.buffer_frames * request_.channel_count * sizeof(float));
    // The whole latency, the server's included, about one buffer (ADJUST_LATENCY); the rest the server's choice.
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), buffer_bytes, static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    pa_threaded_mainloop_lock(loop_);
    pa_proplist* properties = pa_proplist_new();
    (void)pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, pulse_media_role);
    stream_ = pa_stream_new_with_proplist(context_, names.stream.c_str(), &spec, nullptr, properties);
    pa_proplist_free(properties);
    int connected = -1;
    if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, &on_stream_state, this);
        pa_stream_set_write_callback(stream_, &on_writable, this);
        connected =
            pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    }
    pa_threaded_mainloop_unlock(loop_);
    if (connected < 0) return context_error("opening a playback stream");
    const bool ready = wait_for([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                                [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
    if (!ready) return context_error("opening a playback stream");
    return std::nullopt;
}

template <typename Ready, typename Broken>
bool PulseAudioOutput::wait_for(Ready ready, Broken broken) {
    // Polled rather than signalled, so that a server that never answers costs no more than the patience.
    const auto deadline = std::chrono::steady_clock::now() + connect_patience;
    while (true) {
        pa_threaded_mainloop_lock(loop_);
        const bool is_ready = ready();
        const bool is_broken = broken();
        pa_threaded_mainloop_unlock(loop_);
        if (is_ready) return true;
        if (is_broken || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string PulseAudioOutput::context_error(const char* doing) const {
    if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
    const int code = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
    if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
    // A wait that ran out leaves no error behind.
    if (code == PA_OK) return std::string(doing) + ": the sound server did not answer in time";
    return std::string(doing) + ": " + pa_strerror(code);
}

void PulseAudioOutput::close() {
    // Once the loop's thread has stopped, no callback runs, so what it used may go.
    if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) {
        (void)pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
    started_.store(false, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
}

void PulseAudioOutput::on_context_state(pa_context* context, void* user) {
    auto& output = *static_cast<PulseAudioOutput*>(user);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        output.failed_.store(true, std::memory_order_release);
    }
}

void PulseAudioOutput::on_stream_state(pa_stream* stream, void* user) {
    auto& output = *static_cast<PulseAudioOutput*>(user);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        output.failed_.store(true, std::memory_order_release);
    }
}

void PulseAudioOutput::on_writable(pa_stream* stream, std::size_t bytes, void* user) {
    auto& output = *static_cast<PulseAudioOutput*>(user);
    const AudioDeviceRequest& request = output.request_;
    const std::size_t frame_bytes = static_cast<std::size_t>(request.channel_count) * sizeof(float);
    const bool started = output.started_.load(std::memory_order_acquire);
    if (started) output.last_pull_ns_.store(steady_ns(), std::memory_order_relaxed);
    while (bytes >= frame_bytes) {
        void* data = nullptr;
        std::size_t size = bytes;
        // The stream's own memory, so the mix is written once, where the server reads it. A failure here is
        // the stream's, and its state callback says so.
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
        size -= size % frame_bytes;
        if (size == 0) {
            (void)pa_stream_cancel_write(stream);
            return;
        }
        if (started) {
            request.pull(request.user, static_cast<float*>(data), static_cast<int>(size / frame_bytes));
        } else {
            std::memset(data, 0, size);
        }
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= std::min(size, bytes);
    }
}

}  // namespace tessarix
