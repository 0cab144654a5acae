// The one way out after an unrecoverable error: a report on stderr and exit status 101.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace tessarix {

inline constexpr int fatal_exit_status = 101;

// The report names the thread, the message and where it was raised:
//   thread 'main' panicked at src/game/game_task.cpp:41:9:
//   sound_4.ogg is corrupt: page 3: checksum mismatch
[[nodiscard]] std::string format_fatal_report(std::string_view message, const std::source_location& where);

// Writes the report and ends the process. Only the main thread ever calls this.
[[noreturn]] void fatal_error(std::string_view message,
                              const std::source_location& where = std::source_location::current());

// Provided by each backend: write bytes to the standard error stream, unbuffered.
void write_standard_error(std::string_view text);

}  // namespace tessarix
