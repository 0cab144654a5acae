// Deadlines and polling for end-to-end tests.
#include "harness/wait.hpp"

#include <algorithm>
#include <thread>

namespace tessarix::e2e {

// Bounds waiting by a fixed point on the steady clock; time left is never negative, even after the
// deadline.
Clock::duration Deadline::remaining() const { return std::max(Clock::duration::zero(), at_ - Clock::now()); }

bool wait_until(const std::function<bool()>& predicate, const Deadline& deadline, std::chrono::milliseconds poll) {
    while (!deadline.expired()) {
        if (predicate()) return true;
        // Sleeps no further than the deadline: with 5 ms left, a 15 ms poll becomes 5 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, deadline.remaining()));
    }
    return predicate();
}

void sleep_for(Clock::duration duration) { std::this_thread::sleep_for(duration); }

}  // namespace tessarix::e2e
