// Stops the program on the spot, with no report and no clean-up: for a state the code rules out, reached only
// through a fault of the program itself, and for places that may not take a lock (the audio thread).
#pragma once

#include <cstdlib>

namespace tessarix {

// An illegal instruction where the compiler has one (GCC, Clang: SIGILL on Linux, an illegal-instruction
// exception on Windows), else an abort.
[[noreturn]] inline void trap() noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_trap();
#else
    std::abort();
#endif
}

}  // namespace tessarix
