// The latency benchmark's clock: CLOCK_MONOTONIC (std::steady_clock) in nanoseconds, the clock the probes in the
// game report on, and a wait for the first of a list of timed events to come after a moment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "harness/wait.hpp"

namespace tessarix::e2e {

using Ns = std::int64_t;

inline Ns now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
inline double to_ms(Ns ns) { return static_cast<double>(ns) / 1e6; }

// Waits until `events` (in the order they came) holds one whose time is after `after`, or the deadline; gives the
// latest such event then. `lock` holds the mutex that guards `events` and that `changed` is notified under.
template <typename Event, typename TimeOf>
std::optional<Event> wait_for_event_after(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                          const std::vector<Event>& events, Ns after, const Deadline& deadline,
                                          TimeOf time_of) {
    std::optional<Event> found;
    changed.wait_for(lock, deadline.remaining(), [&] {
        for (const Event& event : events)
            if (time_of(event) > after) found = event;
        return found.has_value();
    });
    return found;
}

}  // namespace tessarix::e2e
