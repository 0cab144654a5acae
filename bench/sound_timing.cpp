// The sink's monitor read frame by frame, the server's latencies read from pactl, and a click's sound timed.
#include "sound_timing.hpp"

#include <cstring>
#include <regex>

namespace tessarix::e2e {
namespace {

// pactl and parec talk to the private server, with their files kept in its directory.
ProcessSpec pulse_client(const PulseServer& pulse, std::vector<std::string> argv) {
    ProcessSpec spec{.argv = std::move(argv), .set_env = pulse.client_env()};
    spec.set_env["HOME"] = pulse.directory() / "home";
    spec.set_env["XDG_RUNTIME_DIR"] = pulse.directory() / "runtime";
    return spec;
}

}  // namespace

void MonitorLog::take(Ns read_at, const char* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    pending_.append(data, size);
    const std::size_t frame_bytes = pulse_channel_count * sizeof(float);
    // Counts whole frames only: at 8 bytes a frame, 20 pending bytes give 2 and leave 4 for the
    // next read.
    const std::size_t frames = pending_.size() / frame_bytes;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        bool sounds = false;
        for (std::size_t channel = 0; channel < pulse_channel_count; ++channel) {
            float sample = 0;
            // Copied out because the bytes need not be aligned for a float.
            std::memcpy(&sample, pending_.data() + frame * frame_bytes + channel * sizeof(float), sizeof sample);
            sounds = sounds || sample != 0.0f;
        }
        // In a read of 480 frames at 48000 Hz the first is dated 10 ms before read_at and the last
        // about 21 us before it.
        const Ns at = read_at - static_cast<Ns>((frames - frame) * 1'000'000'000ULL / pulse_sample_rate);
        if (sounds) {
            if (!sounding_) sounds_.push_back(at);
            sounding_ = true;
            // The count lives on across reads and restarts here, so only 2400 zero frames in a row
            // end a sound; shorter gaps record no new one.
            zero_run_ = 0;
        } else if (sounding_ && ++zero_run_ >= quiet_frames) {
            sounding_ = false;
        }
    }
    pending_.erase(0, frames * frame_bytes);
    changed_.notify_all();
}

std::optional<Ns> MonitorLog::sound_after(Ns after, const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    return wait_for_event_after(lock, changed_, sounds_, after, deadline, [](Ns at) { return at; });
}

bool MonitorLog::wait_quiet(const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline.remaining(), [&] { return !sounding_; });
}

ProcessSpec monitor_recorder(const PulseServer& pulse, int write_fd) {
    // A small latency is asked for because take() dates frames by when their read returned.
    ProcessSpec spec = pulse_client(
        pulse, {"parec", "--device=" + pulse.monitor_source(), "--raw", "--format=float32le",
                "--rate=" + std::to_string(pulse_sample_rate), "--channels=" + std::to_string(pulse_channel_count),
                "--latency-msec=2", "/dev/fd/" + std::to_string(write_fd)});
    spec.unset_env = {"DISPLAY"};
    // The child must hold this descriptor, since the /dev/fd path in its arguments names it by
    // number.
    spec.inherited_fds = {write_fd};
    return spec;
}

std::optional<StreamLatency> stream_latency(const PulseServer& pulse) {
    ChildProcess pactl(pulse_client(pulse, {"pactl", "list", "sink-inputs"}));
    if (pactl.wait_exit(Deadline(5s)) != 0) return std::nullopt;
    // The matches below point into this string, so it must outlive them.
    const std::string text = pactl.stdout_text();
    const std::regex buffer(R"(Buffer Latency: ([0-9.]+) usec)");
    const std::regex sink(R"(Sink Latency: ([0-9.]+) usec)");
    std::smatch b;
    std::smatch s;
    // Both figures are needed; with several streams listed, the first match of each is taken.
    if (!std::regex_search(text, b, buffer) || !std::regex_search(text, s, sink)) return std::nullopt;
    return StreamLatency{std::stod(b[1]), std::stod(s[1])};
}

void time_sound(ClickResult& result, ProbeLog& probe, MonitorLog& monitor, bool under_wine) {
    // Each wait has its own deadline, so a click without sound can take 6 s, or 9 s under Wine. An
    // event that never comes leaves its fields untouched.
    if (auto sound = probe.sound_after(result.click, Deadline(sound_wait))) {
        result.callback = sound->entered;
        result.callback_first_frame = sound->first_frame;
        result.callback_frames = sound->frames;
        result.callback_from_timer = sound->from_timer;
    }
    if (auto at = monitor.sound_after(result.click, Deadline(sound_wait))) result.monitor = *at;
    // Only the Wine probe sends ring lines; without Wine this would wait the whole 3 s for
    // nothing.
    if (under_wine)
        if (auto at = probe.endpoint_sound_after(result.click, Deadline(sound_wait))) result.endpoint = *at;
}

}  // namespace tessarix::e2e
