// A private PulseAudio server for end-to-end tests: a null sink (or none) on a socket of its own, which can be
// stopped and started again on the same socket the way a desktop's sound server restarts, sinks and sources
// loaded and unloaded through pactl or the server's command line the way a device comes and goes, and a sink's
// monitor recorded with parec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/raw_audio_recording.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wait.hpp"

namespace tessarix::e2e {

// The sink takes what the game plays as it is: 32-bit floats, two channels, 48000 frames a second.
inline constexpr std::size_t pulse_sample_rate = 48000;
inline constexpr std::size_t pulse_channel_count = 2;
// The null sink the server starts with.
inline constexpr std::string_view pulse_first_sink = "tessarix_test_sink";

// What the server has to play on whenever it starts: its null sink, or no output device at all.
enum class PulseSinks { FirstSink, None };

// One stream's properties as the server lists them (application.name, media.name ...).
using PulseProperties = std::map<std::string, std::string>;

class PulseServer {
public:
    // Starts the server; throws std::runtime_error when it does not take clients by the deadline.
    explicit PulseServer(PulseSinks sinks = PulseSinks::FirstSink, const Deadline& deadline = Deadline());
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
    // The monitor of pulse_first_sink.
    [[nodiscard]] std::string monitor_source() const;

    // Through pactl on the running server; each throws std::runtime_error when pactl fails or takes too long.
    // A null sink in the format of the first; returns its module's index, which unloads it.
    int load_null_sink(std::string_view name);
    // A null source (a microphone, say); returns its module's index.
    int load_null_source(std::string_view name);
    void unload_module(int index);
    void set_default_sink(std::string_view name);
    // The sinks there are now, by name.
    [[nodiscard]] std::vector<std::string> sink_names() const;
    // Lines for the server's own command line (module-cli-protocol-unix), handed over in one write, so that the
    // server runs them one after another with no other client's request between them; returns once they are
    // written. Throws std::runtime_error when the command line does not take them.
    void command_line(std::string_view lines) const;
    // The playback streams connected now, oldest first.
    [[nodiscard]] std::vector<PulseProperties> sink_inputs() const;

    // Where the server keeps its files; its clients may keep theirs there too.
    [[nodiscard]] const std::filesystem::path& directory() const { return dir_.path(); }
    // The server's messages from every run so far, for failure messages.
    [[nodiscard]] std::string log_text() const;

private:
    // pactl's standard output.
    std::string pactl(const std::vector<std::string>& arguments) const;

    TempDir dir_{"tessarix-pulse"};
    PulseSinks sinks_;
    std::unique_ptr<ChildProcess> process_;
    std::string earlier_logs_;
};

// What reaches the sink, recorded from its monitor with parec as raw float32 frames and read as the recording
// grows. A recording ends with the server run it was started on.
class MonitorRecording : public RawAudioRecording {
public:
    // Records the monitor of `sink`; throws std::runtime_error when parec cannot be started.
    explicit MonitorRecording(const PulseServer& server, std::string_view sink = pulse_first_sink);
};

}  // namespace tessarix::e2e
