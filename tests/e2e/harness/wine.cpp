// Wine prefixes, Wine's audio device and the game's options under Wine. Wine programs never read the
// developer's own prefix or sound set-up: every variable that matters is set here.
#include "harness/wine.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "harness/child_process.hpp"

namespace tessarix::e2e {
namespace {

// No Mono or Gecko installer pops up in a fresh prefix; the game needs neither.
std::map<std::string, std::string> wine_environment(const std::filesystem::path& prefix) {
    return {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

// Runs a Wine tool to its end; its exit status, or nothing by the deadline.
std::optional<int> run_wine_tool(const std::vector<std::string>& argv, const std::filesystem::path& prefix,
                                 const Deadline& deadline, std::string* output = nullptr) {
    ChildProcess tool(ProcessSpec{.argv = argv, .set_env = wine_environment(prefix), .unset_env = {"DISPLAY"}});
    const auto status = tool.wait_exit(deadline);
    if (output != nullptr) *output = tool.stdout_text() + tool.stderr_text();
    return status;
}

class FileLock {
public:
    FileLock(const std::filesystem::path& path, const Deadline& deadline) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
        if (!wait_until([this] { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }, deadline, 100ms)) {
            close(fd_);
            throw std::runtime_error("another test held " + path.string() + " past the deadline");
        }
    }
    ~FileLock() { close(fd_); }  // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

void prepare_wine_prefix(const std::filesystem::path& prefix, const Deadline& deadline) {
    std::filesystem::create_directories(prefix.parent_path());
    const FileLock lock(prefix.string() + ".lock", deadline);

    // A prefix made by another Wine version would be updated on the game's first start, slowly.
    std::string version;
    if (run_wine_tool({"wine", "--version"}, prefix, deadline, &version) != 0)
        throw std::runtime_error("wine --version failed: " + version);
    // The marker names what the prefix was set up with: a prefix set up otherwise is set up again.
    const std::string set_up = version + "windows dragged and sized whole\n";
    const std::filesystem::path marker = prefix / ".tessarix-prefix-ready";
    if (read_text_file(marker) == set_up) return;

    std::string log;
    const auto status = run_wine_tool({"wineboot", "--init"}, prefix, deadline, &log);
    if (status != 0) {
        throw std::runtime_error("wineboot --init in " + prefix.string() + " " +
                                 (status ? "failed with status " + std::to_string(*status) : "did not finish") + ":\n" +
                                 log);
    }
    // As on Windows, whose default it is: a window dragged or sized is drawn whole, where Wine's default only
    // draws its outline and resizes it when the button is let go.
    if (run_wine_tool({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "DragFullWindows", "/t", "REG_SZ",
                       "/d", "1", "/f"},
                      prefix, deadline, &log) != 0) {
        throw std::runtime_error("setting DragFullWindows in " + prefix.string() + " failed:\n" + log);
    }
    // The registry reaches the disk when the wineserver ends.
    stop_wineserver(prefix, deadline);
    std::ofstream(marker, std::ios::trunc) << set_up;
}

void stop_wineserver(const std::filesystem::path& prefix, const Deadline& deadline) {
    run_wine_tool({"wineserver", "--kill"}, prefix, deadline);
    if (!run_wine_tool({"wineserver", "--wait"}, prefix, deadline))
        throw std::runtime_error("the wineserver of " + prefix.string() + " did not end");
}

void write_alsa_config(const std::filesystem::path& config_file, AlsaDefault kind,
                       const std::filesystem::path& samples_file) {
    std::ofstream config(config_file, std::ios::trunc);
    switch (kind) {
        case AlsaDefault::Discard:
            config << "</usr/share/alsa/alsa.conf>\n"
                      "pcm.!default { type null }\n";
            break;
        case AlsaDefault::WriteFile:
            // Whatever format Wine opens the device with, the file gets one known format.
            config << "</usr/share/alsa/alsa.conf>\n"
                      "pcm.tessarix_samples { type file slave.pcm \"null\" file \""
                   << samples_file.string()
                   << "\" format \"raw\" }\n"
                      "pcm.!default { type plug slave { pcm \"tessarix_samples\" format FLOAT_LE rate 48000 "
                      "channels 2 } }\n";
            break;
        case AlsaDefault::Missing: config << "# no PCM devices at all\n"; break;
    }
    if (!config) throw std::runtime_error("cannot write " + config_file.string());
}

GameOptions wine_game_options(const std::string& executable, const std::filesystem::path& prefix,
                              const std::filesystem::path& alsa_config) {
    GameOptions options;
    options.command = {"wine", executable};
    options.set_env = wine_environment(prefix);
    options.set_env["ALSA_CONFIG_PATH"] = alsa_config.string();
    options.unset_env = {"WAYLAND_DISPLAY"};
    options.patience = wine_patience;
    // Input goes through wineserver to the game's thread: give each click a little more time.
    options.click_hold = 250ms;
    return options;
}

}  // namespace tessarix::e2e
