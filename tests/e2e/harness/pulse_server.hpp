// A private PulseAudio server for end-to-end tests: one null sink on a socket of its own, which can be
// stopped and started again on the same socket the way a desktop's sound server restarts, and the sink's
// monitor recorded with parec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wait.hpp"

namespace tessarix::e2e {

// The sink takes what the game plays as it is: 32-bit floats, two channels, 48000 frames a second.
inline constexpr std::size_t pulse_sample_rate = 48000;
inline constexpr std::size_t pulse_channel_count = 2;

class PulseServer {
public:
    // Starts the server; throws std::runtime_error when it does not take clients by the deadline.
    explicit PulseServer(const Deadline& deadline = Deadline());
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server again after stop(), on the same socket; throws as the constructor does.
    void start(const Deadline& deadline = Deadline());
    // Ends the server with SIGTERM, as a service manager restarting it does: every client loses its connection.
    void stop();
    [[nodiscard]] bool running();

    // What points a client at this server, and keeps the client's cookie in the server's directory
    // rather than in the user's home.
    [[nodiscard]] std::map<std::string, std::string> client_env() const;
    [[nodiscard]] std::string monitor_source() const;
    // Where the server keeps its files; its clients may keep theirs there too.
    [[nodiscard]] const std::filesystem::path& directory() const { return dir_.path(); }
    // The server's messages from every run so far, for failure messages.
    [[nodiscard]] std::string log_text() const;

private:
    TempDir dir_{"tessarix-pulse"};
    std::unique_ptr<ChildProcess> process_;
    std::string earlier_logs_;
};

// What reaches the sink, recorded from its monitor as raw float32 frames and read as the recording grows.
// A recording ends with the server run it was started on.
class MonitorRecording {
public:
    // Throws std::runtime_error when parec cannot be started.
    explicit MonitorRecording(const PulseServer& server);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Takes in whatever has been recorded since the last call.
    void read_new();
    [[nodiscard]] std::size_t frames() const { return samples_.size() / pulse_channel_count; }
    // The loudest sample of frames [from, to) over both channels; 0 for an empty span.
    [[nodiscard]] float peak(std::size_t from, std::size_t to) const;
    [[nodiscard]] bool running() { return process_->running(); }
    [[nodiscard]] std::string describe() const;

private:
    std::unique_ptr<ChildProcess> process_;
    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
    std::vector<float> samples_;
};

}  // namespace tessarix::e2e
