// The system services of the Linux and browser builds, plain POSIX: the OS random seed and unbuffered stderr.
// Built into tessarix_platform so that every program of the project, tests included, has them.
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fatal.hpp"
#include "platform/random.hpp"

namespace tessarix {

// getentropy rather than getrandom: glibc (2.25 on) and Emscripten both have it, and it fills up to 256 bytes
// in one call, never cut short by a signal.
std::uint64_t os_random_seed() {
    std::uint64_t seed = 0;
    if (getentropy(&seed, sizeof seed) != 0) fatal_error("Cannot seed the random generator: getentropy failed");
    return seed;
}

bool write_standard_error(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A Linux program started from a desktop menu has its standard error in the session's journal; there is
// nowhere else to put a report.
void show_report_without_standard_error(std::string_view) {}

void route_crashes_to_fatal_report() {}

}  // namespace tessarix
