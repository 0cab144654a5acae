// Deadlines and polling for end-to-end tests: waiting is bounded, never measured.
#pragma once

#include <chrono>
#include <functional>

namespace tessarix::e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a test is prepared to wait for something a healthy program does quickly.
inline constexpr std::chrono::milliseconds default_wait = 10s;
inline constexpr std::chrono::milliseconds default_poll = 15ms;

class Deadline {
public:
    explicit Deadline(Clock::duration from_now = default_wait) : at_(Clock::now() + from_now) {}
    [[nodiscard]] bool expired() const { return Clock::now() >= at_; }
    [[nodiscard]] Clock::duration remaining() const;

private:
    Clock::time_point at_;
};

// Polls until the predicate holds (true) or the deadline passes (false). The predicate is
// checked once more after the deadline so a slow last poll still counts.
bool wait_until(const std::function<bool()>& predicate, const Deadline& deadline,
                std::chrono::milliseconds poll = default_poll);

void sleep_for(Clock::duration duration);

}  // namespace tessarix::e2e
