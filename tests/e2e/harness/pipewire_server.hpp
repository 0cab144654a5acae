// A private PipeWire for end-to-end tests: the server, its session manager WirePlumber, its PulseAudio layer
// (pipewire-pulse) and one null sink as the default output, on a D-Bus session bus of their own, stopped and started
// again the way a desktop's sound service restarts; the sink recorded with pw-record.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "harness/child_process.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wait.hpp"

namespace tessarix::e2e {

// The sink runs at the game's rate with two channels; recordings come as 32-bit floats.
inline constexpr std::size_t pipewire_sample_rate = 48000;
inline constexpr std::size_t pipewire_channel_count = 2;

class PipeWireServer {
public:
    // Starts the server; throws std::runtime_error when its sink is not the default output by the deadline.
    explicit PipeWireServer(const Deadline& deadline = Deadline());
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Starts the server again after stop(), on the same socket, with a new sink; throws as the constructor does.
    void start(const Deadline& deadline = Deadline());
    // Ends the server, WirePlumber and their bus with SIGTERM, as a service manager restarting them does:
    // every client loses its connection.
    void stop();
    [[nodiscard]] bool running();

    // What points a client at this server, natively and through its PulseAudio layer, and at nothing else.
    [[nodiscard]] std::map<std::string, std::string> client_env() const;
    // Records what reaches the sink: raw float32 frames at pipewire_sample_rate, pipewire_channel_count
    // channels, on standard output.
    [[nodiscard]] ProcessSpec sink_recorder() const;
    // The messages of the server, WirePlumber and the bus from every run so far, for failure messages.
    [[nodiscard]] std::string log_text() const;

private:
    [[nodiscard]] bool sink_is_default() const;
    // pactl reaches the PulseAudio layer.
    [[nodiscard]] bool pulse_layer_ready() const;

    TempDir dir_{"tessarix-pipewire"};
    std::unique_ptr<ChildProcess> process_;
    std::string earlier_logs_;
};

}  // namespace tessarix::e2e
