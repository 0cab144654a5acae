// Whether the PulseAudio server the game would reach (PipeWire's PulseAudio layer included) has an output: the
// game then plays on it through its own stream, and a server that names no default sink is reported as such
// rather than played on.
#pragma once

#include <chrono>
#include <string>

namespace tessarix {

enum class PulseServerOutput {
    Unknown,         // no server answering in time: another output is looked for
    HasDefaultSink,  // the game's own PulseAudio stream may open
    NoSink,          // the server answers and names no default sink
};

// Connects as a client of its own named `application` (never starting a server), asks for the server's
// information and lets go; gives up after `patience`.
[[nodiscard]] PulseServerOutput pulse_server_output(const std::string& application, std::chrono::milliseconds patience);

}  // namespace tessarix
