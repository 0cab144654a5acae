// The sound's side of a click: when the sink's monitor first sounds after it (recorded with parec), what the
// server says of the game's stream, and the points of the sound's way a click is timed at.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "click_result.hpp"
#include "harness/pulse_server.hpp"
#include "latency_clock.hpp"
#include "probe_log.hpp"

namespace tessarix::e2e {

// The longest clip lasts 1.18 s; a click waits for the last one to have ended anyway.
inline constexpr auto sound_wait = 3s;

// The sink's monitor as parec hands it over: float32 stereo at 48 kHz. Each frame's time is estimated from
// the time its read returned and its place in the read: the read's last frame at the read's time, each
// earlier one 1 / 48000 s before the next. Keeps only the moments the stream turns from 0 to sound and back.
class MonitorLog {
public:
    void take(Ns read_at, const char* data, std::size_t size);
    std::optional<Ns> sound_after(Ns after, const Deadline& deadline);
    bool wait_quiet(const Deadline& deadline);

private:
    // 50 ms of exact zeros: a clip never holds that many inside it.
    static constexpr std::size_t quiet_frames = pulse_sample_rate / 20;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool sounding_ = false;
    std::size_t zero_run_ = 0;
    std::vector<Ns> sounds_;
};

// parec recording the sink's monitor into a pipe: what the server is asked.
[[nodiscard]] ProcessSpec monitor_recorder(const PulseServer& pulse, int write_fd);

// The server's own account of the game's stream: `pactl list sink-inputs`, in microseconds.
struct StreamLatency {
    double buffer_us = 0;
    double sink_us = 0;
};

[[nodiscard]] std::optional<StreamLatency> stream_latency(const PulseServer& pulse);

// The sound of the click in `result`: the callback (under Wine: Wine's write) that first sounds after it, the
// monitor's first sounding frame and, under Wine, the first read of the endpoint buffer that holds it.
void time_sound(ClickResult& result, ProbeLog& probe, MonitorLog& monitor, bool under_wine);

}  // namespace tessarix::e2e
