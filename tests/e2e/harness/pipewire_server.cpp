// Runs `dbus-run-session -- pipewire` with its files in a private directory. WirePlumber does not start without
// a session bus, so the bus comes first; the server starts WirePlumber and pipewire-pulse itself once it takes
// clients, and the four share the child's process group, so one signal ends them all. The null sink lives in the
// server's own configuration, so every start brings a new one; WirePlumber makes it the default output, there
// being no other.
#include "harness/pipewire_server.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace tessarix::e2e {
namespace {

constexpr const char* sink_name = "tessarix_test_sink";

// Added to the machine's configuration of the server: the sink, and what a desktop starts with it: the session
// manager and the PulseAudio layer.
std::string server_fragment() {
    return std::string(R"(context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink media.class = Audio/Sink audio.position = [ FL FR ]
               node.name = )") +
           sink_name + " audio.rate = " + std::to_string(pipewire_sample_rate) + R"( }
    }
]
context.exec = [ { path = "wireplumber" } { path = "pipewire-pulse" } ]
)";
}

// WirePlumber leaves the machine's sound cards, cameras and Bluetooth alone: on a machine with a sound card the
// card would otherwise become the default output, and the test would play to the speakers.
constexpr const char* main_fragment =
    "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
constexpr const char* bluetooth_fragment = "bluez_monitor.enabled = false\n";

// What would point the server or its tools at the machine's own session.
const std::vector<std::string> session_env = {"DISPLAY",
                                              "WAYLAND_DISPLAY",
                                              "DBUS_SESSION_BUS_ADDRESS",
                                              "PIPEWIRE_RUNTIME_DIR",
                                              "PIPEWIRE_REMOTE",
                                              "PIPEWIRE_CONFIG_DIR",
                                              "PULSE_SERVER"};

std::filesystem::path private_dir(const std::filesystem::path& parent, const char* name) {
    const auto dir = parent / name;
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    return dir;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::trunc);
    file << text;
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The environment of the server and of the tools that talk to it: every directory of theirs private.
std::map<std::string, std::string> private_env(const std::filesystem::path& dir) {
    return {{"HOME", private_dir(dir, "home").string()},
            {"XDG_RUNTIME_DIR", private_dir(dir, "runtime").string()},
            {"XDG_CONFIG_HOME", private_dir(dir, "config").string()},
            {"XDG_STATE_HOME", private_dir(dir, "state").string()},
            {"XDG_CACHE_HOME", private_dir(dir, "cache").string()}};
}

}  // namespace

PipeWireServer::PipeWireServer(const Deadline& deadline) {
    const auto config = private_dir(dir_.path(), "config");
    write_file(config / "pipewire" / "pipewire.conf.d" / "tessarix-test.conf", server_fragment());
    write_file(config / "wireplumber" / "main.lua.d" / "60-tessarix-test.lua", main_fragment);
    write_file(config / "wireplumber" / "bluetooth.lua.d" / "60-tessarix-test.lua", bluetooth_fragment);
    start(deadline);
}

PipeWireServer::~PipeWireServer() { stop(); }

void PipeWireServer::start(const Deadline& deadline) {
    if (process_ && process_->running()) return;
    stop();
    process_ = std::make_unique<ChildProcess>(ProcessSpec{
        .argv = {"dbus-run-session", "--", "pipewire"},
        .set_env = private_env(dir_.path()),
        .unset_env = session_env,
    });
    // Clients linked before WirePlumber has chosen the default output would go nowhere.
    if (!wait_until([&] { return !process_->running() || (sink_is_default() && pulse_layer_ready()); }, deadline,
                    100ms) ||
        !process_->running()) {
        const std::string log = process_->stderr_text();
        process_->kill_now();
        throw std::runtime_error(std::string("PipeWire did not make ") + sink_name +
                                 " its default output, with its PulseAudio layer, before the deadline; its log:\n" +
                                 log);
    }
}

bool PipeWireServer::sink_is_default() const {
    ChildProcess query(ProcessSpec{
        .argv = {"pw-metadata", "-n", "default", "0", "default.audio.sink"},
        .set_env = private_env(dir_.path()),
        .unset_env = session_env,
    });
    return query.wait_exit(Deadline(2s)) == 0 &&
           query.stdout_text().find(std::string("\"name\":\"") + sink_name + '"') != std::string::npos;
}

bool PipeWireServer::pulse_layer_ready() const {
    ProcessSpec pactl{.argv = {"pactl", "info"}, .set_env = private_env(dir_.path()), .unset_env = session_env};
    for (const auto& [name, value] : client_env()) pactl.set_env[name] = value;
    ChildProcess query(pactl);
    return query.wait_exit(Deadline(2s)) == 0;
}

void PipeWireServer::stop() {
    if (!process_) return;
    process_->terminate();
    earlier_logs_ += process_->stderr_text();
    process_.reset();
}

bool PipeWireServer::running() { return process_ && process_->running(); }

std::map<std::string, std::string> PipeWireServer::client_env() const {
    return {{"PIPEWIRE_RUNTIME_DIR", (dir_.path() / "runtime").string()},
            {"PULSE_SERVER", "unix:" + (dir_.path() / "runtime" / "pulse" / "native").string()}};
}

ProcessSpec PipeWireServer::sink_recorder() const {
    // A capture stream aimed at a sink records what the sink plays.
    return ProcessSpec{
        .argv = {"pw-record", std::string("--target=") + sink_name, "--properties={ stream.capture.sink = true }",
                 "--format=f32", "--rate=" + std::to_string(pipewire_sample_rate),
                 "--channels=" + std::to_string(pipewire_channel_count), "-"},
        .set_env = private_env(dir_.path()),
        .unset_env = session_env,
    };
}

std::string PipeWireServer::log_text() const { return earlier_logs_ + (process_ ? process_->stderr_text() : ""); }

}  // namespace tessarix::e2e
