// The one way out after an unrecoverable error: a report on stderr and exit status 101.
#pragma once

#include <string>
#include <string_view>

#include "platform/source_position.hpp"

namespace tessarix {

inline constexpr int fatal_exit_status = 101;

// The report names the game, the thread, where it was raised and the message, on one line (a message of several
// lines goes on below it):
//   Tessarix: fatal error in thread "main" at src/game/game_task.cpp:41:9: sound_4.ogg is corrupt: page 3: ...
// A thread other than the one that called route_terminate_to_fatal_report() is named "<unnamed>".
[[nodiscard]] std::string format_fatal_report(std::string_view message, const SourcePosition& where,
                                              std::string_view thread = "main");

// Writes the report and ends the process.
[[noreturn]] void fatal_error(std::string_view message, const SourcePosition& where = SourcePosition::current());

// Makes every way into std::terminate (an exception that nobody catches, an exception leaving a noexcept
// function or a thread, std::terminate itself) end the process through fatal_error, the exception's what()
// in the message, and so do the crashes the OS hands back to the process (route_crashes_to_fatal_report).
// Called once, on the main thread, before anything else that can throw.
void route_terminate_to_fatal_report();

// Provided per OS: on Windows an access violation or another exception of the system's that nobody handles
// (in the game, a driver or the audio thread) ends through fatal_error, with its code and address, instead
// of the system's error dialog; nothing on Linux, where a crash ends with its signal.
void route_crashes_to_fatal_report();

// Provided per OS: write bytes to the standard error stream, unbuffered. False when the process has no
// standard error or writing to it failed.
[[nodiscard]] bool write_standard_error(std::string_view text);

// Provided per OS: where a report goes when there is no standard error to write it to (a message box on
// Windows, whose GUI programs started from Explorer have none; nowhere on Linux).
void show_report_without_standard_error(std::string_view report);

}  // namespace tessarix
