// Runs a program (the game, Xvfb, wine ...) as a child with a chosen environment and its
// output captured to files; the child and its process group die with this object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"
#include "harness/wait.hpp"

namespace tessarix::e2e {

struct ProcessSpec {
    std::vector<std::string> argv{};                  // argv[0] is looked up in PATH unless it has a '/'
    std::map<std::string, std::string> set_env{};     // added to (or replacing in) the parent environment
    std::vector<std::string> unset_env{};             // removed from the parent environment
    std::vector<int> inherited_fds{};                 // extra descriptors the child keeps open
    std::optional<std::filesystem::path> work_dir{};  // the parent's when empty
};

class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const ProcessSpec& spec);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool running();

    // The exit status once the child has ended by the deadline; a child ended by signal N
    // reports 128 + N, the way a shell does.
    std::optional<int> wait_exit(const Deadline& deadline);

    // Asks politely (SIGTERM), then insists (SIGKILL) after the grace time; reaps the child.
    void terminate(Clock::duration grace = 3s);
    void kill_now();

    [[nodiscard]] std::string stdout_text() const;
    [[nodiscard]] std::string stderr_text() const;
    [[nodiscard]] const std::filesystem::path& stdout_path() const { return stdout_path_; }
    [[nodiscard]] const std::filesystem::path& stderr_path() const { return stderr_path_; }
    [[nodiscard]] const std::filesystem::path& scratch_dir() const { return scratch_.path(); }
    [[nodiscard]] std::string describe() const;  // the command line, for messages

private:
    bool reap(int options);

    TempDir scratch_;
    std::filesystem::path stdout_path_;
    std::filesystem::path stderr_path_;
    std::string command_line_;
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

[[nodiscard]] std::string read_text_file(const std::filesystem::path& path);

}  // namespace tessarix::e2e
