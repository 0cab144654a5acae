// Whether the PulseAudio server that SDL would reach (PipeWire's PulseAudio layer included) has an output.
// SDL 2.26's PulseAudio backend reads the server's default sink name while it starts and crashes on a server
// that has none (no sink at all, or its only sink just unloaded): the audio subsystem is started only once
// this says there is one.
#pragma once

#include <chrono>

namespace tessarix {

enum class PulseServerOutput {
    Unknown,         // no client library, no server answering in time: SDL finds out for itself
    HasDefaultSink,  // SDL may start its PulseAudio backend
    NoSink,          // the server answers and names no default sink
};

// Connects as a client of its own (never starting a server), asks for the server's information and lets go;
// gives up after `patience`. libpulse is loaded at run time, as SDL loads it.
[[nodiscard]] PulseServerOutput pulse_server_output(std::chrono::milliseconds patience);

}  // namespace tessarix
