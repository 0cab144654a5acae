// What the probe preloaded into the game reports through its pipe, one line an event: the presents
// (bench/latency_probe.c), the audio callbacks that first sound and turn quiet, the output obtained, and under
// Wine the writes to the server and the reads of the endpoint buffer (bench/wine_pulse_probe.c).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "latency_clock.hpp"

namespace tessarix::e2e {

struct Swap {
    Ns called = 0;
    Ns returned = 0;
};

struct CallbackSound {
    Ns entered = 0;
    int first_frame = 0;
    int frames = 0;
    int from_timer = -1;  // under Wine: 1 when Wine's timer thread wrote it, 0 when the game's ReleaseBuffer did
};

class ProbeLog {
public:
    // A chunk read from the pipe; whole lines are taken in, the rest waits for the next chunk.
    void take(const char* data, std::size_t size);

    // The first swap returning after `after`, waiting for it until the deadline.
    std::optional<Swap> swap_after(Ns after, const Deadline& deadline);
    std::optional<CallbackSound> sound_after(Ns after, const Deadline& deadline);
    // Under Wine: the first read of the endpoint buffer that held the sound, after `after`.
    std::optional<Ns> endpoint_sound_after(Ns after, const Deadline& deadline);
    bool wait_quiet(const Deadline& deadline);

    [[nodiscard]] std::vector<Swap> swaps();
    // Median interval between swap returns over the last `count` swaps.
    [[nodiscard]] Ns recent_frame_time(std::size_t count);
    // The times the output turned quiet, each after a `sound`.
    [[nodiscard]] std::vector<Ns> quiets();
    [[nodiscard]] std::vector<CallbackSound> sounds();
    // The `audio` line: what the output obtained.
    [[nodiscard]] std::string audio_opened();

private:
    void parse(const std::string& line);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    std::vector<Swap> swaps_;
    std::vector<CallbackSound> sounds_;
    std::vector<Ns> quiets_;
    bool sounding_ = false;
    std::vector<Ns> endpoint_sounds_;
    bool endpoint_sounding_ = false;
    std::string audio_;
};

}  // namespace tessarix::e2e
