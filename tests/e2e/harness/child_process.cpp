// Starting, watching and ending child processes with fork/exec; everything the child needs
// is prepared before fork so the child only calls async-signal-safe functions.
#include "harness/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a program as a child process with its output captured in scratch files, and keeps its exit
// status. The constructor prepares path, arguments and environment, forks, and then reads a
// close-on-exec pipe: an errno arrives if the child's setup or exec fails, and end of file means
// the program has started. The child leads its own process group, and signals go to that group.
// Waiting goes through reap, which stores the status once; the other methods check it before they
// signal or wait.
extern char** environ;

namespace tessarix::e2e {
namespace {

// A name with a slash skips the search. If it is relative, execve resolves it after the child has
// changed to its work_dir.
std::string resolve_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path_var = std::getenv("PATH");
    std::istringstream dirs(path_var != nullptr ? path_var : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory, as in a shell.
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error("cannot find program '" + name + "' in PATH");
}

std::vector<std::string> build_environment(const ProcessSpec& spec) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        vars[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    // Removals come before additions, so a name in both lists ends up set to the new value.
    for (const auto& name : spec.unset_env) vars.erase(name);
    for (const auto& [name, value] : spec.set_env) vars[name] = value;
    std::vector<std::string> result;
    result.reserve(vars.size());
    for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
    return result;
}

// The pointers refer to the strings' own buffers, so the vector must stay alive and unchanged
// until exec. The final null ends the array, as execve requires.
std::vector<char*> as_pointer_array(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void fail_in_child(int report_fd, int error) {
    [[maybe_unused]] const auto written = write(report_fd, &error, sizeof error);
    // _exit skips exit handlers and stdio flushing, which would otherwise act on state copied from
    // the parent.
    _exit(127);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp, const char* stdout_file,
                             const char* stderr_file, const char* work_dir, const std::vector<int>& keep_fds,
                             pid_t parent, int report_fd) {
    const auto fail = [report_fd](int error) { fail_in_child(report_fd, error); };
    setpgid(0, 0);  // a group of its own, so ending it also ends whatever it started
    // A test process that dies without running destructors (a signal, a closed pipe) must not
    // leave an Xvfb or a game running; the parent may already be gone by now.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) < 0 || getppid() != parent) fail_in_child(report_fd, ECHILD);
    // Reading standard input gives end of file at once, so the child cannot take input meant for
    // the test.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(stderr_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) fail(errno);
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) fail(errno);
    for (const int fd : keep_fds) {
        // The flag is cleared in the child's own descriptor table, so the descriptor keeps its
        // number across exec while the parent's copy stays close-on-exec.
        const int flags = fcntl(fd, F_GETFD);
        if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) < 0) fail(errno);
    }
    if (work_dir != nullptr && chdir(work_dir) < 0) fail(errno);
    // A signal mask survives exec; without this reset, a SIGTERM blocked in the parent would stay
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv, envp);
    // Reached only when execve fails, since on success it does not return.
    fail_in_child(report_fd, errno);
}

}  // namespace

// A file that cannot be opened gives an empty string.
std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ChildProcess::ChildProcess(const ProcessSpec& spec) : scratch_("tessarix-child") {
    if (spec.argv.empty()) throw std::invalid_argument("ChildProcess needs at least argv[0]");
    for (const auto& arg : spec.argv) command_line_ += (command_line_.empty() ? "" : " ") + arg;
    stdout_path_ = scratch_.path() / "stdout.txt";
    stderr_path_ = scratch_.path() / "stderr.txt";

    // The search uses the parent's PATH, not one given in set_env, and a missing program throws
    // before anything is forked.
    const std::string program = resolve_program(spec.argv.front());
    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = build_environment(spec);
    const std::vector<char*> argv_ptrs = as_pointer_array(args);
    const std::vector<char*> env_ptrs = as_pointer_array(env);
    const std::string stdout_file = stdout_path_.string();
    const std::string stderr_file = stderr_path_.string();
    const std::string work_dir = spec.work_dir ? spec.work_dir->string() : std::string();

    // Taken before fork so the child can compare it with getppid after requesting its death
    // signal; that catches a parent that ended before the request took effect.
    const pid_t parent = getpid();
    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    pid_ = fork();
    if (pid_ < 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw std::runtime_error("fork: " + std::string(std::strerror(error)));
    }
    if (pid_ == 0) {
        close(report[0]);
        exec_child(program.c_str(), argv_ptrs.data(), env_ptrs.data(), stdout_file.c_str(), stderr_file.c_str(),
                   work_dir.empty() ? nullptr : work_dir.c_str(), spec.inherited_fds, parent, report[1]);
    }
    // While the parent held this end open, the read below would never see end of file.
    close(report[1]);
    // Also set from here, so a kill of the group right after the constructor cannot miss the child.
    setpgid(pid_, pid_);
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // For example, 2 (ENOENT) arrives when the program file does not exist. The child is reaped
    // here because the destructor does not run for a constructor that throws.
    if (got > 0) {
        reap(0);
        pid_ = -1;
        throw std::runtime_error("cannot start '" + command_line_ + "': " + std::strerror(child_error));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ < 0) return;
    if (!exit_status_) kill_now();
    // A leader that has ended may leave children behind (wine does); they share its group.
    ::kill(-pid_, SIGKILL);
}

// With WNOHANG it returns false while the child still runs; with 0 it blocks until the child ends.
// Later calls return true from the stored status, as waitpid reports an ended child only once.
bool ChildProcess::reap(int options) {
    if (exit_status_) return true;
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result != pid_) return false;
    // Follows the shell convention: exit code 3 gives 3, and death by SIGKILL (9) gives 137.
    if (WIFEXITED(status))
        exit_status_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit_status_ = 128 + WTERMSIG(status);
    else
        exit_status_ = -1;
    return true;
}

bool ChildProcess::running() { return pid_ > 0 && !reap(WNOHANG); }

// Polls instead of blocking so that the deadline can end the wait; the result is empty if the
// child is still running then.
std::optional<int> ChildProcess::wait_exit(const Deadline& deadline) {
    if (pid_ < 0) return std::nullopt;
    wait_until([this] { return reap(WNOHANG); }, deadline, 10ms);
    return exit_status_;
}

// SIGTERM gives the group a chance to shut down; SIGKILL follows only if the leader outlasts the
// grace period.
void ChildProcess::terminate(Clock::duration grace) {
    if (pid_ < 0 || exit_status_) return;
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(Deadline(grace))) kill_now();
}

void ChildProcess::kill_now() {
    if (pid_ < 0 || exit_status_) return;
    ::kill(-pid_, SIGKILL);
    // A blocking wait is acceptable here because SIGKILL cannot be caught or ignored.
    reap(0);
}

// Reads the file afresh on each call, so it also shows what a running child has written so far.
std::string ChildProcess::stdout_text() const { return read_text_file(stdout_path_); }
std::string ChildProcess::stderr_text() const { return read_text_file(stderr_path_); }
std::string ChildProcess::describe() const { return command_line_; }

}  // namespace tessarix::e2e
