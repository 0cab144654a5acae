// The servers, the game with its probe, and a click from its aim to its sound.
#include "latency_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "harness/game_inputs.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wine.hpp"

namespace tessarix::e2e {

namespace {

constexpr auto picture_wait = 2s;  // generous: a busy machine stalls the game now and then
// The round's clock starts at its first hit and runs 15 s; at one hit every 1.5 s, and slower on a busy machine,
// six hits are safe.
constexpr int hits_per_round = 6;

// A board with a game going, the game started anew with Space when it is over or not readable.
std::optional<Frame> running_board(GameSession& game, bool restart) {
    if (restart) game.click(key_space);
    return game.wait_for_frame(
        [](const Frame& frame) { return is_running_board(frame.board) && frame.background == BackgroundLook::Plain; });
}

}  // namespace

class Pipe {
public:
    int read_end = -1;
    int write_end = -1;
    // An inheritable write end goes to every child started while it is open.
    explicit Pipe(bool inheritable_write_end = false) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read_end = fds[0];
        write_end = fds[1];
        if (inheritable_write_end) ::fcntl(write_end, F_SETFD, 0);
    }
    ~Pipe() {
        close_write();
        if (read_end >= 0) ::close(read_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_write() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
};

// Reads a pipe on a thread of its own until told to stop or the writer goes; calls `take` with each chunk and the
// time it was read.
class PipeReader {
public:
    template <typename Take>
    PipeReader(int fd, Take take)
        : thread_([this, fd, take]() mutable {
              std::vector<char> chunk(1 << 16);
              while (!stop_) {
                  pollfd p{fd, POLLIN, 0};
                  if (::poll(&p, 1, 50) <= 0) continue;
                  const ssize_t got = ::read(fd, chunk.data(), chunk.size());
                  if (got <= 0) break;
                  take(now_ns(), chunk.data(), static_cast<std::size_t>(got));
              }
          }) {}
    ~PipeReader() {
        stop_ = true;
        thread_.join();
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A Wine prefix of the benchmark's own whose audio goes to PulseAudio only: winealsa, which Wine would take when
// its PulseAudio driver fails, is left out, so a failure shows instead of a silent ALSA device.
class WineSetup {
public:
    WineSetup() {
        prepare_wine_prefix(prefix());
        write_alsa_config(alsa_config(), AlsaDefault::Discard);
    }
    ~WineSetup() {
        try {
            stop_wineserver(prefix());
        } catch (const std::exception& error) {
            std::cerr << "latency_bench: " << error.what() << '\n';
        }
    }
    WineSetup(const WineSetup&) = delete;
    WineSetup& operator=(const WineSetup&) = delete;

    [[nodiscard]] std::filesystem::path prefix() const { return dir_.path() / "prefix"; }
    [[nodiscard]] std::filesystem::path alsa_config() const { return dir_.path() / "asound.conf"; }

    // A Windows program under Wine playing to `pulse`.
    [[nodiscard]] GameOptions options(const std::string& executable, const PulseServer& pulse) const {
        GameOptions options = wine_game_options(executable, prefix(), alsa_config());
        options.set_env["WINEDLLOVERRIDES"] += ";winealsa.drv=d";
        for (const auto& [name, value] : pulse.client_env()) options.set_env[name] = value;
        return options;
    }

    // What the game's WASAPI output obtains under this Wine and `pulse`: wasapi_period_probe.exe's line, or why
    // there is none.
    [[nodiscard]] std::string wasapi_period(const PulseServer& pulse, const std::string& probe) const {
        if (!std::filesystem::is_regular_file(probe)) return "not measured: no " + probe;
        const GameOptions run_options = options(probe, pulse);
        ChildProcess run(
            ProcessSpec{.argv = run_options.command, .set_env = run_options.set_env, .unset_env = {"DISPLAY"}});
        const auto status = run.wait_exit(Deadline(wine_patience));
        // Its wineserver has no display: the game starts one of its own.
        stop_wineserver(prefix());
        std::string line = run.stdout_text();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (status != 0) return "not measured: the probe failed: " + line + run.stderr_text();
        return line;
    }

private:
    TempDir dir_{"tessarix-wine-latency"};
};

namespace {

// wasapi_period_probe.exe in the build that holds tessarix.exe.
std::string probe_beside(const std::string& exe) {
    return (std::filesystem::path(exe).parent_path() / ".." / "tests" / "win32" / "wasapi_period_probe.exe")
        .lexically_normal()
        .string();
}

}  // namespace

LatencySession::LatencySession(const std::string& wine_exe, const std::string& wasapi_probe)
    : monitor_pipe_(std::make_unique<Pipe>()) {
    parec_ = std::make_unique<ChildProcess>(monitor_recorder(pulse_, monitor_pipe_->write_end));
    monitor_pipe_->close_write();
    monitor_reader_ = std::make_unique<PipeReader>(
        monitor_pipe_->read_end, [this](Ns at, const char* data, std::size_t size) { monitor_.take(at, data, size); });

    if (!wine_exe.empty()) {
        wine_ = std::make_unique<WineSetup>();
        wasapi_ = wine_->wasapi_period(pulse_, wasapi_probe.empty() ? probe_beside(wine_exe) : wasapi_probe);
    }

    // The game's options have no descriptors to hand on: the probe's pipe is open, inheritable, only while the
    // game starts.
    probe_pipe_ = std::make_unique<Pipe>(true);
    GameOptions options = game_options(wine_exe);
    options.set_env["LATENCY_PROBE_FD"] = std::to_string(probe_pipe_->write_end);
    game_ = std::make_unique<GameSession>(xvfb_.display_name(), options);
    probe_pipe_->close_write();
    probe_reader_ = std::make_unique<PipeReader>(
        probe_pipe_->read_end, [this](Ns, const char* data, std::size_t size) { probe_.take(data, size); });
    if (!game_->wait_until_ready()) throw std::runtime_error(game_->problem());

    watch_ = std::make_unique<WindowWatch>(xvfb_.display_name(), game_->window());
}

LatencySession::~LatencySession() = default;

GameOptions LatencySession::game_options(const std::string& wine_exe) const {
    if (wine_) {
        GameOptions options = wine_->options(wine_exe, pulse_);
        options.set_env["LD_PRELOAD"] = TESSARIX_WINE_PULSE_PROBE;
        return options;
    }
    GameOptions options = native_game_options(TESSARIX_EXE);
    options.set_env["SDL_AUDIODRIVER"] = "pulseaudio";
    for (const auto& [name, value] : pulse_.client_env()) options.set_env[name] = value;
    options.set_env["LD_PRELOAD"] = TESSARIX_LATENCY_PROBE;
    return options;
}

void LatencySession::settle(Clock::duration span) {
    if (under_wine())
        damage_frames_.measure(*watch_, span);
    else
        sleep_for(span);
}

void LatencySession::measure_between_clicks(int clicks_so_far) {
    measure_stream();
    if (!under_wine()) return;
    // The settling before the first click timed the frames already.
    if (clicks_so_far > 0) damage_frames_.measure(*watch_, 500ms);
    damage_frames_.measure_reading(*watch_, 500ms, game_->geometry().sample_point(Cell{0, 0}));
}

void LatencySession::measure_stream() {
    if (auto latency = stream_latency(pulse_)) latencies_.push_back(*latency);
}

ClickOutcome LatencySession::click(int n, std::mt19937& random) {
    const Cell cell = point_at_lit_cell(random);
    if (!sound_ended(n)) return {.hit = std::nullopt, .recorder_gone = !parec_->running()};
    sleep_for(50ms);  // the pointer's move taken in, the last clip's tail gone
    const Point where = game_->geometry().sample_point(cell);
    if (!still_lit(n, cell, where)) return {};

    const FrameStart frame = frame_in_progress();
    ClickResult result = press_at_random_phase(frame, random);
    const HitSeen seen = watch_for_hit(*watch_, where, frame.last_present, Deadline(picture_wait),
                                       under_wine() ? &click_intervals_ : nullptr);
    sleep_for(30ms);
    game_->release(left_button);
    if (!seen.hit) {
        report_miss(n, cell, result, seen);
        restart_ = true;
        return {};
    }
    ++hits_this_round_;
    result.picture_seen = seen.hit->seen;
    result.picture_later = seen.hit->later;
    time_present(n, result, frame, seen.changes);
    time_sound(result, probe_, monitor_, under_wine());
    return {.hit = result};
}

Cell LatencySession::point_at_lit_cell(std::mt19937& random) {
    if (hits_this_round_ >= hits_per_round) restart_ = true;
    const auto frame = running_board(*game_, restart_);
    if (!frame) throw std::runtime_error("no game going: " + game_->describe());
    if (restart_) hits_this_round_ = 0;
    restart_ = false;
    const auto lit = cells_with(frame->board, CellLook::Lit);
    const Cell cell = lit[std::uniform_int_distribution<std::size_t>(0, lit.size() - 1)(random)];
    game_->point_at(cell);
    return cell;
}

bool LatencySession::sound_ended(int n) {
    const bool output_quiet = probe_.wait_quiet(Deadline(sound_wait));
    const bool sink_quiet = monitor_.wait_quiet(Deadline(sound_wait));
    if (output_quiet && sink_quiet) return true;
    std::cerr << "click " << n << ": the last sound has not ended " << (output_quiet ? "" : "at the output ")
              << (sink_quiet ? "" : "at the sink ") << "(parec " << (parec_->running() ? "running" : "gone")
              << "); skipped\n";
    return false;
}

bool LatencySession::still_lit(int n, Cell cell, Point where) {
    watch_->forget_damage();
    if (const auto now = watch_->read(where); now && classify_cell(*now) == CellLook::Lit) return true;
    std::cerr << "click " << n << " on " << cell << ": the cell no longer reads lit; skipped\n";
    restart_ = true;
    return false;
}

LatencySession::FrameStart LatencySession::frame_in_progress() {
    if (under_wine()) {
        const Ns frame_time = damage_frames_.recent(200);
        watch_->forget_damage();
        const auto seen = watch_->next_damage(Deadline(picture_wait));
        if (!seen) throw std::runtime_error("the game's window does not change");
        return {.last_present = *seen, .frame_time = frame_time};
    }
    const Ns frame_time = probe_.recent_frame_time(60);
    const auto swap = probe_.swap_after(now_ns(), Deadline(picture_wait));
    if (!swap) throw std::runtime_error("the game presents no frames");
    return {.last_present = swap->returned, .frame_time = frame_time};
}

ClickResult LatencySession::press_at_random_phase(const FrameStart& frame, std::mt19937& random) {
    const auto phase = std::uniform_real_distribution<double>(0.0, 1.0)(random) * static_cast<double>(frame.frame_time);
    sleep_for(std::chrono::nanoseconds(frame.last_present + static_cast<Ns>(phase) - now_ns()));
    ClickResult result;
    result.click = now_ns();
    result.phase = result.click - frame.last_present;
    // Straight to XTest: the session's press would first wait out its click hold after the last release (Space's,
    // after a restart: 250 ms under Wine), after the click's time was taken. The left button was last released
    // long before, so the game still sees a release and then a press.
    game_->x().press(left_button);
    result.press_sent = now_ns();
    return result;
}

void LatencySession::report_miss(int n, Cell cell, const ClickResult& result, const HitSeen& seen) {
    const auto after = game_->grab_frame();
    std::cerr << "click " << n << " on " << cell << " at " << to_ms(result.phase)
              << " ms after a present: no hit seen in " << seen.changes << " changes of the window, the last read "
              << seen.look << "; now the cell reads " << (after ? look_of(*after, cell) : CellLook::Unclear)
              << ", the background " << (after ? after->background : BackgroundLook::Unclear) << "\n";
}

void LatencySession::time_present(int n, ClickResult& result, const FrameStart& frame, int changes) {
    if (under_wine()) {
        // The damage notification that showed the hit stands for its present.
        result.present = result.picture_seen;
        result.frames_to_present = changes;
        result.local_frame = (result.picture_seen - frame.last_present) / changes;
        return;
    }
    if (const auto shown = present_showing(probe_.swaps(), result.click, result.picture_seen)) {
        result.present = shown->present;
        result.frames_to_present = shown->frames_to_present;
        result.local_frame = shown->local_frame;
    } else {
        std::cerr << "click " << n << ": the hit was seen " << to_ms(result.picture_seen - result.click)
                  << " ms after the click, before any present after it\n";
    }
}

LinuxTiming LatencySession::linux_timing() {
    return {.swaps = probe_.swaps(),
            .sounds = probe_.sounds(),
            .quiets = probe_.quiets(),
            .audio = probe_.audio_opened(),
            .latencies = latencies_};
}

WineTiming LatencySession::wine_timing() {
    return {.frames = damage_frames_.intervals(),
            .reading = damage_frames_.reading_intervals(),
            .around_clicks = click_intervals_,
            .latencies = latencies_,
            .stream = probe_.audio_opened(),
            .wasapi = wasapi_};
}

}  // namespace tessarix::e2e
