// Runs pulseaudio in the foreground with only the modules a test needs, its files in a private directory,
// changes its sinks with pactl or its command line, and records a monitor with parec writing raw samples to a file.
#include "harness/pulse_server.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace tessarix::e2e {
namespace {

std::string null_sink_arguments(std::string_view name) {
    return "sink_name=" + std::string(name) + " format=float32le rate=" + std::to_string(pulse_sample_rate) +
           " channels=" + std::to_string(pulse_channel_count);
}

std::filesystem::path socket_path(const std::filesystem::path& dir) { return dir / "native"; }
std::filesystem::path command_line_path(const std::filesystem::path& dir) { return dir / "cli"; }

// A connected socket, or -1.
int connect_to(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    bool connected = path.size() < sizeof address.sun_path;
    if (connected) {
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    if (!connected) ::close(fd);
    return connected ? fd : -1;
}

// The server listens only once its modules are loaded, the sink and the command line before the socket.
bool accepts_clients(const std::filesystem::path& socket) {
    const int fd = connect_to(socket);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

std::filesystem::path private_dir(const std::filesystem::path& parent, const char* name) {
    const auto dir = parent / name;
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);  // pulseaudio wants its runtime dir private
    return dir;
}

// What pactl load-module printed: the index of the module it loaded.
int module_index(const std::string& loaded) {
    try {
        return std::stoi(loaded);
    } catch (const std::exception&) {
        throw std::runtime_error("pactl load-module gave no module index but '" + loaded + "'");
    }
}

// A client of the server (parec, pactl) with its files in the server's directory rather than the user's home:
// without a runtime directory libpulse would make one under /tmp and link it from the home.
ProcessSpec client_process(const PulseServer& server, std::vector<std::string> argv) {
    ProcessSpec client{.argv = std::move(argv), .set_env = server.client_env(), .unset_env = {"DISPLAY"}};
    client.set_env["HOME"] = private_dir(server.directory(), "client-home").string();
    client.set_env["XDG_RUNTIME_DIR"] = private_dir(server.directory(), "client-runtime").string();
    client.set_env["XDG_CONFIG_HOME"] = private_dir(server.directory(), "client-config").string();
    client.set_env["LC_ALL"] = "C";  // pactl's listings are read by their English labels
    return client;
}

// pactl list's properties of one object: a line "\t\tname = \"value\"" each.
void add_property(const std::string& line, PulseProperties& properties) {
    const auto equals = line.find(" = ");
    if (!line.starts_with("\t\t") || equals == std::string::npos) return;
    std::string value = line.substr(equals + 3);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    properties[line.substr(2, equals - 2)] = value;
}

}  // namespace

PulseServer::PulseServer(PulseSinks sinks, const Deadline& deadline) : sinks_(sinks) { start(deadline); }

PulseServer::~PulseServer() { stop(); }

void PulseServer::start(const Deadline& deadline) {
    if (process_ && process_->running()) return;
    stop();
    const auto& dir = dir_.path();
    // No default script (-n): nothing of the machine's own sound setup, no D-Bus, no real-time scheduling.
    // Running as root (as CI does) only draws a warning outside system mode.
    ProcessSpec server{
        .argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                 "--realtime=no", "--high-priority=no", "--no-cpu-limit=yes", "--log-target=stderr"},
        .set_env = {{"HOME", private_dir(dir, "home").string()},
                    {"XDG_RUNTIME_DIR", private_dir(dir, "runtime").string()},
                    {"XDG_CONFIG_HOME", private_dir(dir, "config").string()},
                    {"XDG_STATE_HOME", private_dir(dir, "state").string()},
                    {"XDG_CACHE_HOME", private_dir(dir, "cache").string()}},
        .unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_COOKIE"},
    };
    if (sinks_ == PulseSinks::FirstSink)
        server.argv.insert(server.argv.end(), {"-L", "module-null-sink " + null_sink_arguments(pulse_first_sink)});
    server.argv.insert(server.argv.end(),
                       {"-L", "module-cli-protocol-unix socket=" + command_line_path(dir).string(), "-L",
                        "module-native-protocol-unix auth-anonymous=1 socket=" + socket_path(dir).string()});
    process_ = std::make_unique<ChildProcess>(server);
    if (!wait_until([&] { return !process_->running() || accepts_clients(socket_path(dir)); }, deadline) ||
        !process_->running()) {
        const std::string log = process_->stderr_text();
        process_->kill_now();
        throw std::runtime_error("pulseaudio did not take clients on " + socket_path(dir).string() +
                                 " before the deadline; its log:\n" + log);
    }
}

void PulseServer::stop() {
    if (!process_) return;
    process_->terminate();
    earlier_logs_ += process_->stderr_text();
    process_.reset();
}

bool PulseServer::running() { return process_ && process_->running(); }

std::map<std::string, std::string> PulseServer::client_env() const {
    return {{"PULSE_SERVER", "unix:" + socket_path(dir_.path()).string()},
            {"PULSE_COOKIE", (dir_.path() / "client-cookie").string()}};
}

std::string PulseServer::monitor_source() const { return std::string(pulse_first_sink) + ".monitor"; }

std::string PulseServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess run(client_process(*this, std::move(argv)));
    const auto status = run.wait_exit(Deadline());
    if (status != 0) {
        throw std::runtime_error("'" + run.describe() + "' " +
                                 (status ? "ended with status " + std::to_string(*status) : std::string("hung")) +
                                 "; its stderr:\n" + run.stderr_text());
    }
    return run.stdout_text();
}

int PulseServer::load_null_sink(std::string_view name) {
    return module_index(pactl({"load-module", "module-null-sink", null_sink_arguments(name)}));
}

int PulseServer::load_null_source(std::string_view name) {
    return module_index(pactl({"load-module", "module-null-source", "source_name=" + std::string(name)}));
}

void PulseServer::command_line(std::string_view lines) const {
    const int fd = connect_to(command_line_path(dir_.path()));
    if (fd < 0) throw std::runtime_error("the server's command line does not answer");
    const bool written = ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    ::close(fd);
    if (!written) throw std::runtime_error("the server's command line took only part of '" + std::string(lines) + "'");
}

std::vector<std::string> PulseServer::sink_names() const {
    std::istringstream listing(pactl({"list", "short", "sinks"}));
    std::vector<std::string> names;
    for (std::string index, name, rest; listing >> index >> name && std::getline(listing, rest);) names.push_back(name);
    return names;
}

void PulseServer::unload_module(int index) { (void)pactl({"unload-module", std::to_string(index)}); }

void PulseServer::set_default_sink(std::string_view name) { (void)pactl({"set-default-sink", std::string(name)}); }

std::vector<PulseProperties> PulseServer::sink_inputs() const {
    std::istringstream listing(pactl({"list", "sink-inputs"}));
    std::vector<PulseProperties> inputs;
    for (std::string line; std::getline(listing, line);) {
        if (line.starts_with("Sink Input #"))
            inputs.emplace_back();
        else if (!inputs.empty())
            add_property(line, inputs.back());
    }
    return inputs;
}

std::string PulseServer::log_text() const { return earlier_logs_ + (process_ ? process_->stderr_text() : ""); }

MonitorRecording::MonitorRecording(const PulseServer& server, std::string_view sink)
    : RawAudioRecording(
          client_process(server, {"parec", "--device=" + std::string(sink) + ".monitor", "--raw", "--format=float32le",
                                  "--rate=" + std::to_string(pulse_sample_rate),
                                  "--channels=" + std::to_string(pulse_channel_count), "--latency-msec=20"}),
          pulse_channel_count) {}

}  // namespace tessarix::e2e
