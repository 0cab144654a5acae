// The Linux backend's system services, plain POSIX: the OS random seed and unbuffered stderr.
// Built into tessarix_platform so that every program of the project, tests included, has them.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fatal.hpp"
#include "platform/random.hpp"

namespace tessarix {

std::uint64_t os_random_seed() {
    std::uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    std::size_t filled = 0;
    while (filled < sizeof seed) {
        const ssize_t got = getrandom(bytes + filled, sizeof seed - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            fatal_error("Cannot seed the random generator: getrandom failed");
        }
        filled += static_cast<std::size_t>(got);
    }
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

}  // namespace tessarix
