// Click to picture and click to sound, end to end, as a player meets them: the game in a private Xvfb with a
// private PulseAudio (null sink), clicked through XTest at random phases of the frame, its window watched with
// XDamage, its presents and audio callbacks timed by bench/latency_probe.c, the sink's monitor recorded.
// With --wine, the Windows build under Wine instead, its WASAPI output through winepulse to the same sink: the
// sound's arrival in Wine's endpoint buffer and Wine's writes to the server timed by bench/wine_pulse_probe.c,
// the frames by XDamage alone.
//
// Usage: latency_bench [--clicks N] [--seed S] [--settle-ms MS] [--csv FILE]
//                      [--wine PATH/TO/tessarix.exe [--wasapi-probe PATH/TO/wasapi_period_probe.exe]]
// Prints Markdown tables; --csv writes one row per click. Every time is CLOCK_MONOTONIC (std::steady_clock).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/game_inputs.hpp"
#include "harness/game_session.hpp"
#include "harness/pulse_server.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wine.hpp"
#include "harness/xvfb_server.hpp"

namespace tessarix::e2e {
namespace {

using Ns = std::int64_t;

Ns now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
double to_ms(Ns ns) { return static_cast<double>(ns) / 1e6; }

// The longest clip lasts 1.18 s; a click waits for the last one to have ended anyway.
constexpr auto sound_wait = 3s;
constexpr auto picture_wait = 2s;  // generous: a busy machine stalls the game now and then
// The round's clock starts at its first hit and runs 15 s; at one hit every 1.5 s, and slower on a busy machine,
// six hits are safe.
constexpr int hits_per_round = 6;
constexpr int max_failures = 20;
constexpr Ns damage_before_return = 1'000'000;  // 1 ms, against 0.1 ms seen

struct Pipe {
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

// Reads a pipe on a thread of its own until told to stop or the writer goes; calls `take` with each chunk
// and the time it was read.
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

struct Swap {
    Ns called = 0;
    Ns returned = 0;
};

struct CallbackSound {
    Ns entered = 0;
    int first_frame = 0;
    int frames = 0;
    int from_timer = -1;  // under Wine: 1 when Wine's timer thread wrote it, 0 when the game's ReleaseBuffer did
};

// Waits until `events` (in the order they came) holds one whose time is after `after`, or the deadline; gives the
// latest such event then. `lock` holds the mutex that guards `events` and that `changed` is notified under.
template <typename Event, typename TimeOf>
std::optional<Event> wait_for_event_after(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                          const std::vector<Event>& events, Ns after, const Deadline& deadline,
                                          TimeOf time_of) {
    std::optional<Event> found;
    changed.wait_for(lock, deadline.remaining(), [&] {
        for (const Event& event : events)
            if (time_of(event) > after) found = event;
        return found.has_value();
    });
    return found;
}

// What the probe in the game reports.
class ProbeLog {
public:
    void take(const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        pending_.append(data, size);
        std::size_t end = 0;
        while ((end = pending_.find('\n')) != std::string::npos) {
            parse(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        changed_.notify_all();
    }

    // The first swap returning after `after`, waiting for it until the deadline.
    std::optional<Swap> swap_after(Ns after, const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        std::optional<Swap> found;
        changed_.wait_for(lock, deadline.remaining(), [&] {
            if (!swaps_.empty() && swaps_.back().returned > after) {
                found = *std::upper_bound(swaps_.begin(), swaps_.end(), after,
                                          [](Ns t, const Swap& s) { return t < s.returned; });
            }
            return found.has_value();
        });
        return found;
    }
    std::optional<CallbackSound> sound_after(Ns after, const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        return wait_for_event_after(lock, changed_, sounds_, after, deadline,
                                    [](const CallbackSound& sound) { return sound.entered; });
    }
    // Under Wine: the first read of the endpoint buffer that held the sound, after `after`.
    std::optional<Ns> endpoint_sound_after(Ns after, const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        return wait_for_event_after(lock, changed_, endpoint_sounds_, after, deadline, [](Ns at) { return at; });
    }
    bool wait_quiet(const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline.remaining(), [&] { return !sounding_ && !endpoint_sounding_; });
    }
    [[nodiscard]] std::vector<Swap> swaps() {
        std::lock_guard lock(mutex_);
        return swaps_;
    }
    // Median interval between swap returns over the last `count` swaps.
    [[nodiscard]] Ns recent_frame_time(std::size_t count) {
        std::lock_guard lock(mutex_);
        std::vector<Ns> intervals;
        for (std::size_t i = swaps_.size() > count ? swaps_.size() - count : 1; i < swaps_.size(); ++i)
            intervals.push_back(swaps_[i].returned - swaps_[i - 1].returned);
        if (intervals.empty()) return 0;
        std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                         intervals.end());
        return intervals[intervals.size() / 2];
    }
    // The times the output turned quiet, each after a `sound`.
    [[nodiscard]] std::vector<Ns> quiets() {
        std::lock_guard lock(mutex_);
        return quiets_;
    }
    [[nodiscard]] std::vector<CallbackSound> sounds() {
        std::lock_guard lock(mutex_);
        return sounds_;
    }
    [[nodiscard]] std::string audio_opened() {
        std::lock_guard lock(mutex_);
        return audio_;
    }

private:
    void parse(const std::string& line) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "swap") {
            Swap swap;
            in >> swap.called >> swap.returned;
            swaps_.push_back(swap);
        } else if (kind == "sound") {
            CallbackSound sound;
            in >> sound.entered >> sound.first_frame >> sound.frames;
            if (!(in >> sound.from_timer)) sound.from_timer = -1;
            sounds_.push_back(sound);
            sounding_ = true;
        } else if (kind == "quiet") {
            Ns at = 0;
            in >> at;
            quiets_.push_back(at);
            sounding_ = false;
        } else if (kind == "audio") {
            audio_ = line.substr(6);
        } else if (kind == "ring") {
            Ns at = 0;
            in >> at;
            endpoint_sounds_.push_back(at);
            endpoint_sounding_ = true;
        } else if (kind == "ringquiet") {
            endpoint_sounding_ = false;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    std::vector<Swap> swaps_;
    std::vector<CallbackSound> sounds_;
    std::vector<Ns> quiets_;
    bool sounding_ = false;
    std::vector<Ns> endpoint_sounds_;
    bool endpoint_sounding_ = false;
    std::string audio_;
};

// The sink's monitor as parec hands it over: float32 stereo at 48 kHz. Each frame's time is estimated from
// the time its read returned and its place in the read: the read's last frame at the read's time, each
// earlier one 1 / 48000 s before the next. Keeps only the moments the stream turns from 0 to sound and back.
class MonitorLog {
public:
    void take(Ns read_at, const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        pending_.append(data, size);
        const std::size_t frame_bytes = pulse_channel_count * sizeof(float);
        const std::size_t frames = pending_.size() / frame_bytes;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            bool sounds = false;
            for (std::size_t channel = 0; channel < pulse_channel_count; ++channel) {
                float sample = 0;
                std::memcpy(&sample, pending_.data() + frame * frame_bytes + channel * sizeof(float), sizeof sample);
                sounds = sounds || sample != 0.0f;
            }
            const Ns at = read_at - static_cast<Ns>((frames - frame) * 1'000'000'000ULL / pulse_sample_rate);
            if (sounds) {
                if (!sounding_) sounds_.push_back(at);
                sounding_ = true;
                zero_run_ = 0;
            } else if (sounding_ && ++zero_run_ >= quiet_frames) {
                sounding_ = false;
            }
        }
        pending_.erase(0, frames * frame_bytes);
        changed_.notify_all();
    }
    std::optional<Ns> sound_after(Ns after, const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        return wait_for_event_after(lock, changed_, sounds_, after, deadline, [](Ns at) { return at; });
    }
    bool wait_quiet(const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline.remaining(), [&] { return !sounding_; });
    }

private:
    // 50 ms of exact zeros: a clip never holds that many inside it.
    static constexpr std::size_t quiet_frames = pulse_sample_rate / 20;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool sounding_ = false;
    std::size_t zero_run_ = 0;
    std::vector<Ns> sounds_;
};

// The server's own account of the game's stream: `pactl list sink-inputs`, in microseconds.
struct StreamLatency {
    double buffer_us = 0;
    double sink_us = 0;
};

std::optional<StreamLatency> stream_latency(const PulseServer& pulse) {
    ProcessSpec spec{.argv = {"pactl", "list", "sink-inputs"}, .set_env = pulse.client_env()};
    spec.set_env["HOME"] = pulse.directory() / "home";
    spec.set_env["XDG_RUNTIME_DIR"] = pulse.directory() / "runtime";
    ChildProcess pactl(spec);
    if (pactl.wait_exit(Deadline(5s)) != 0) return std::nullopt;
    const std::string text = pactl.stdout_text();
    const std::regex buffer(R"(Buffer Latency: ([0-9.]+) usec)");
    const std::regex sink(R"(Sink Latency: ([0-9.]+) usec)");
    std::smatch b;
    std::smatch s;
    if (!std::regex_search(text, b, buffer) || !std::regex_search(text, s, sink)) return std::nullopt;
    return StreamLatency{std::stod(b[1]), std::stod(s[1])};
}

// The game's window on a connection of our own: XDamage says when its contents change, a one-pixel read
// says what a cell shows then.
class WindowWatch {
public:
    WindowWatch(const std::string& display_name, WindowId window) : window_(window) {
        display_ = XOpenDisplay(display_name.c_str());
        if (display_ == nullptr) throw std::runtime_error("cannot open " + display_name);
        int error_base = 0;
        if (!XDamageQueryExtension(display_, &damage_event_, &error_base))
            throw std::runtime_error("the X server has no DAMAGE extension");
        damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
        XSync(display_, False);
    }
    ~WindowWatch() {
        XDamageDestroy(display_, damage_);
        XCloseDisplay(display_);
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Events first, then the damage: a change between the two still reports (the other order could drop the
    // one notification that a non-empty damage sends, and no change would report again).
    void forget_damage() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
        XDamageSubtract(display_, damage_, None, None);
        XSync(display_, False);
    }

    // Waits for the window to change and reads the pixel. `seen` is when the damage was taken in; `later` says
    // that another change reached the server before the read, so the pixel may be that later one's.
    struct Change {
        Ns seen = 0;
        Rgb pixel;
        bool later = false;
    };
    std::optional<Change> next_change(Point where, const Deadline& deadline) {
        const auto seen = next_damage(deadline);
        if (!seen) return std::nullopt;
        Change change{.seen = *seen, .pixel = {}, .later = false};
        const auto pixel = read(where);
        if (!pixel) return std::nullopt;
        change.pixel = *pixel;
        change.later = XPending(display_) > 0;
        return change;
    }

    // Waits for the window to change; when the damage was taken in. Subtracts it, so the next change reports.
    std::optional<Ns> next_damage(const Deadline& deadline) {
        while (!take_damage_event()) {
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()).count();
            if (left <= 0) return std::nullopt;
            ::poll(&p, 1, static_cast<int>(left));
        }
        const Ns seen = now_ns();
        XDamageSubtract(display_, damage_, None, None);
        return seen;
    }

    [[nodiscard]] std::optional<Rgb> read(Point where) {
        XImage* image = XGetImage(display_, window_, where.x, where.y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        const unsigned long value = XGetPixel(image, 0, 0);
        const Rgb pixel{channel(value, image->red_mask), channel(value, image->green_mask),
                        channel(value, image->blue_mask)};
        XDestroyImage(image);
        return pixel;
    }

private:
    static std::uint8_t channel(unsigned long value, unsigned long mask) {
        return static_cast<std::uint8_t>((value & mask) >> std::countr_zero(mask));
    }
    bool take_damage_event() {
        bool damaged = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            damaged = damaged || event.type == damage_event_ + XDamageNotify;
        }
        return damaged;
    }

    Display* display_ = nullptr;
    WindowId window_ = 0;
    Damage damage_ = 0;
    int damage_event_ = 0;
};

struct ClickResult {
    Ns click = 0;          // just before the XTest press was sent
    Ns press_sent = 0;     // once the server had taken it (XSync returned)
    Ns phase = 0;          // from the last swap's return to the click
    Ns picture_seen = -1;  // the damage after which the cell read dark
    bool picture_later = false;
    Ns present = -1;             // the return of the swap that presented that picture
    int frames_to_present = -1;  // presents from the click up to and including that one
    Ns local_frame = -1;         // the mean interval of those presents, from the one before the click
    Ns callback = -1;            // entry of the audio callback (under Wine: Wine's write) that first sounds
    int callback_first_frame = -1;
    int callback_frames = -1;
    Ns monitor = -1;               // the first sounding frame at the sink's monitor, estimated
    Ns endpoint = -1;              // under Wine: the first read of the endpoint buffer holding the sound
    int callback_from_timer = -1;  // under Wine: whether Wine's timer thread made that write
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

struct Summary {
    double median = NAN;
    double p95 = NAN;
    double max = NAN;
    std::size_t count = 0;
};

Summary summarise(const std::vector<double>& values) {
    return {percentile(values, 50), percentile(values, 95),
            values.empty() ? NAN : *std::max_element(values.begin(), values.end()), values.size()};
}

struct Options {
    int clicks = 300;
    unsigned seed = 1;
    std::string csv;
    int settle_ms = 2000;
    std::string wine;          // tessarix.exe, played under Wine instead of the native game
    std::string wasapi_probe;  // wasapi_period_probe.exe; by default beside the exe's build
};

// The latency tables: one row a stage, in ms and in frames of `frame_ms`.
void print_latency_table_head() {
    std::printf("| from the click to | median ms | p95 ms | max ms | median frames | p95 frames | max frames | n |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
}
void print_latency_row(const char* name, const std::vector<double>& values, double frame_ms) {
    const Summary s = summarise(values);
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %zu |\n", name, s.median, s.p95, s.max,
                s.median / frame_ms, s.p95 / frame_ms, s.max / frame_ms, s.count);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--clicks" && i + 1 < argc) {
            options.clicks = std::stoi(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            options.seed = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (arg == "--settle-ms" && i + 1 < argc) {
            options.settle_ms = std::stoi(argv[++i]);
        } else if (arg == "--csv" && i + 1 < argc) {
            options.csv = argv[++i];
        } else if (arg == "--wine" && i + 1 < argc) {
            options.wine = argv[++i];
        } else if (arg == "--wasapi-probe" && i + 1 < argc) {
            options.wasapi_probe = argv[++i];
        } else {
            throw std::runtime_error(
                "usage: latency_bench [--clicks N] [--seed S] [--settle-ms MS] [--csv FILE] "
                "[--wine PATH/TO/tessarix.exe [--wasapi-probe PATH/TO/wasapi_period_probe.exe]]");
        }
    }
    return options;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A board with a game going, the game started anew with Space when it is over or not readable.
std::optional<Frame> running_board(GameSession& game, bool restart) {
    if (restart) game.click(key_space);
    return game.wait_for_frame(
        [](const Frame& frame) { return is_running_board(frame.board) && frame.background == BackgroundLook::Plain; });
}

// A Wine prefix of the benchmark's own whose audio goes to PulseAudio only: winealsa, which Wine would take
// when its PulseAudio driver fails, is left out, so a failure shows instead of a silent ALSA device.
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

private:
    TempDir dir_{"tessarix-wine-latency"};
};

// What the game's WASAPI output obtains under this Wine and server: wasapi_period_probe.exe's line, or why
// there is none.
std::string wasapi_period(const WineSetup& wine, const PulseServer& pulse, const std::string& probe) {
    if (!std::filesystem::is_regular_file(probe)) return "not measured: no " + probe;
    const GameOptions options = wine.options(probe, pulse);
    ChildProcess run(ProcessSpec{.argv = options.command, .set_env = options.set_env, .unset_env = {"DISPLAY"}});
    const auto status = run.wait_exit(Deadline(wine_patience));
    // Its wineserver has no display: the game starts one of its own.
    stop_wineserver(wine.prefix());
    std::string line = run.stdout_text();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (status != 0) return "not measured: the probe failed: " + line + run.stderr_text();
    return line;
}

// Under Wine no call marks a present: the window's damage notifications stand for them, taken in with nothing
// read between them. The same with a one-pixel read after each, as while a click waits for its hit, shows what
// the benchmark's reads cost the game's frames.
class DamageFrames {
public:
    void measure(WindowWatch& watch, Clock::duration span) { measure(watch, span, intervals_, std::nullopt); }
    void measure_reading(WindowWatch& watch, Clock::duration span, Point where) {
        measure(watch, span, reading_intervals_, where);
    }
    // Median of the last `count` intervals.
    [[nodiscard]] Ns recent(std::size_t count) const {
        std::vector<Ns> last(intervals_.end() - static_cast<std::ptrdiff_t>(std::min(count, intervals_.size())),
                             intervals_.end());
        if (last.empty()) return 0;
        std::nth_element(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(last.size() / 2), last.end());
        return last[last.size() / 2];
    }
    [[nodiscard]] const std::vector<Ns>& intervals() const { return intervals_; }
    [[nodiscard]] const std::vector<Ns>& reading_intervals() const { return reading_intervals_; }

private:
    static void measure(WindowWatch& watch, Clock::duration span, std::vector<Ns>& intervals,
                        std::optional<Point> where) {
        watch.forget_damage();
        const Deadline deadline(span);
        std::optional<Ns> last;
        while (auto seen = watch.next_damage(deadline)) {
            if (last) intervals.push_back(*seen - *last);
            last = seen;
            if (where) (void)watch.read(*where);
        }
    }

    std::vector<Ns> intervals_;
    std::vector<Ns> reading_intervals_;
};

// What the Wine run measured besides the clicks.
struct WineTiming {
    const std::vector<Ns>& frames;         // between damage notifications taken in with nothing read
    const std::vector<Ns>& reading;        // the same, each followed by a one-pixel read, no click
    const std::vector<Ns>& around_clicks;  // between the notifications from a click to its hit, each read
    const std::vector<StreamLatency>& latencies;
    std::string stream;  // the probe's `audio` line for Wine's stream
    std::string wasapi;  // wasapi_period_probe.exe's line
    std::string runs;
};

double median_ms(const std::vector<Ns>& values) {
    std::vector<double> ms;
    for (const Ns v : values) ms.push_back(to_ms(v));
    return percentile(ms, 50);
}

// A `key=value` figure from the period probe's line.
double probe_figure(const std::string& line, const std::string& key) {
    const std::regex pattern(key + "=([0-9.]+)");
    std::smatch match;
    return std::regex_search(line, match, pattern) ? std::stod(match[1]) : NAN;
}

void print_wine_figures(const std::vector<ClickResult>& results, const WineTiming& timing) {
    const double frame_ms = median_ms(timing.frames);
    std::istringstream stream(timing.stream);
    int rate = 0;
    int minreq = 0;
    int channels = 0;
    int tlength = 0;
    stream >> rate >> minreq >> channels >> tlength;
    const double period_frames = probe_figure(timing.wasapi, "period_frames");
    const double period_ms = rate > 0 ? 1000.0 * period_frames / rate : NAN;
    std::vector<double> buffer_ms;
    std::vector<double> sink_ms;
    for (const auto& l : timing.latencies) {
        buffer_ms.push_back(l.buffer_us / 1000.0);
        sink_ms.push_back(l.sink_us / 1000.0);
    }
    const double server_buffer_ms = percentile(buffer_ms, 50);
    const double server_sink_ms = percentile(sink_ms, 50);

    const double stream_latency_ms = probe_figure(timing.wasapi, "stream_latency_ms");
    std::vector<double> read_before_write, read_after_write;
    int written_by[2] = {0, 0};
    std::vector<double> send, to_seen, in_local_frames, to_endpoint, to_endpoint_reported, to_write, to_write_sample,
        to_reported, to_monitor, to_speaker;
    std::vector<int> presents_count(12, 0);
    int later_reads = 0;
    for (const auto& r : results) {
        send.push_back(to_ms(r.press_sent - r.click));
        to_seen.push_back(to_ms(r.picture_seen - r.click));
        later_reads += r.picture_later ? 1 : 0;
        if (r.local_frame > 0)
            in_local_frames.push_back(static_cast<double>(r.picture_seen - r.click) /
                                      static_cast<double>(r.local_frame));
        ++presents_count[static_cast<std::size_t>(std::clamp(r.frames_to_present, 0, 11))];
        if (r.callback >= 0 && rate > 0) {
            to_write.push_back(to_ms(r.callback - r.click));
            const double sample = to_ms(r.callback - r.click) + 1000.0 * r.callback_first_frame / rate;
            to_write_sample.push_back(sample);
            to_reported.push_back(sample + server_buffer_ms + server_sink_ms);
        }
        if (r.monitor >= 0) {
            to_monitor.push_back(to_ms(r.monitor - r.click));
            to_speaker.push_back(to_ms(r.monitor - r.click) + server_sink_ms);
        }
        // The write takes its samples from the ring, so they were there by the earlier of the two.
        const Ns in_endpoint =
            r.callback >= 0 && r.endpoint >= 0 ? std::min(r.callback, r.endpoint) : std::max(r.callback, r.endpoint);
        if (in_endpoint >= 0) {
            to_endpoint.push_back(to_ms(in_endpoint - r.click));
            to_endpoint_reported.push_back(to_ms(in_endpoint - r.click) + stream_latency_ms);
        }
        if (r.callback >= 0 && r.endpoint >= 0)
            (r.endpoint < r.callback ? read_before_write : read_after_write).push_back(to_ms(r.endpoint - r.callback));
        if (r.callback_from_timer >= 0) ++written_by[r.callback_from_timer];
    }

    std::printf(
        "## Click latency under Wine (Windows build, Xvfb + llvmpipe, winepulse to a PulseAudio null sink)\n\n");
    std::printf("%s\n\n", timing.runs.c_str());
    std::printf(
        "| frame time (median interval between damage notifications, nothing read; n) | the same, a one-pixel read "
        "after each, no click | the same between a click and its hit (each notification read) | WASAPI output "
        "(wasapi_period_probe.exe) | "
        "Wine's stream (asked of the server) | stream buffer latency (median of %zu) | sink latency (median) "
        "|\n|---|---|---|---|---|---|---|\n",
        timing.latencies.size());
    std::printf(
        "| %.2f ms (%zu) | %.2f ms (%zu) | %.2f ms | %s | %d Hz, %d channels, tlength %d frames, minreq %d frames | "
        "%.2f ms | %.2f ms |\n\n",
        frame_ms, timing.frames.size(), median_ms(timing.reading), timing.reading.size(),
        median_ms(timing.around_clicks), timing.wasapi.c_str(), rate, channels, tlength, minreq, server_buffer_ms,
        server_sink_ms);
    print_latency_table_head();
    const auto row = [&](const char* name, const std::vector<double>& values) {
        print_latency_row(name, values, frame_ms);
    };
    row("the press reaching the X server (XTest + XSync)", send);
    row("picture: the damage notification whose read first shows the hit", to_seen);
    const Summary local = summarise(in_local_frames);
    std::printf(
        "| picture, in frames as long as those around the click (notifications from the one before the click) | | | "
        "| %.2f | %.2f | %.2f | %zu |\n",
        local.median, local.p95, local.max, local.count);
    row("sound: the hit's first sample in Wine's endpoint buffer (the earlier of the probe's read of the buffer and "
        "Wine's first write of it)",
        to_endpoint);
    row("sound: that + the stream latency WASAPI reports (IAudioClient::GetStreamLatency)", to_endpoint_reported);
    row("sound: Wine's first pa_stream_write holding the hit (it leaves Wine's endpoint buffer)", to_write);
    row("sound: that write's first sounding sample, in stream time", to_write_sample);
    row("sound: that sample + the server's reported buffer and sink latencies", to_reported);
    row("sound: first sample at the null sink (monitor, estimated)", to_monitor);
    row("sound: + the sink's latency (leaves for the speaker)", to_speaker);
    std::printf(
        "\nDamage notifications from the click to the one showing the hit, that one counted (about 3: the frame in "
        "progress, the frame that takes the click in, the frame that shows it):");
    for (std::size_t count = 0; count < presents_count.size(); ++count)
        if (presents_count[count] > 0)
            std::printf(" %s%zu: %d clicks;", count == 11 ? ">=" : "", count, presents_count[count]);
    std::printf(" readbacks that a later change overtook: %d.\n\n", later_reads);
    std::printf(
        "The first write holding the hit came from the game's ReleaseBuffer for %d clicks, from Wine's timer thread "
        "for %d. The probe's read of the buffer saw the hit before that write for %zu clicks (by a median of %.2f "
        "ms), after it for %zu (by a median of %.2f ms: how late the read can be).\n\n",
        written_by[0], written_by[1], read_before_write.size(), -percentile(read_before_write, 50),
        read_after_write.size(), percentile(read_after_write, 50));

    const Summary picture = summarise(to_seen);
    const Summary endpoint = summarise(to_endpoint);
    const Summary speaker = summarise(to_speaker);
    const double endpoint_bound = frame_ms / 2 + 5.0 + period_ms;
    const double sound_bound = endpoint_bound + server_buffer_ms + server_sink_ms;
    const auto verdict = [](double measured, double bound) { return measured <= bound ? "met" : "missed"; };
    std::printf("| goal | bound | measured | verdict |\n|---|---|---|---|\n");
    std::printf("| click to picture, median <= 1.5 frames (as written) | %.2f ms | %.2f ms (%.2f frames) | %s |\n",
                1.5 * frame_ms, picture.median, picture.median / frame_ms, verdict(picture.median, 1.5 * frame_ms));
    std::printf(
        "| click to picture, median <= 2.5 frames (the floor: 1.5 frames + the present, a whole frame on llvmpipe) | "
        "%.2f ms | %.2f ms | %s |\n",
        2.5 * frame_ms, picture.median, verdict(picture.median, 2.5 * frame_ms));
    std::printf(
        "| click to picture, max <= 3 frames (2 frames + the present) | %.2f ms | %.2f ms (%.2f frames) | %s |\n",
        3 * frame_ms, picture.max, picture.max / frame_ms, verdict(picture.max, 3 * frame_ms));
    std::printf(
        "| click to the endpoint buffer, median <= frame/2 + 5 ms + one device period | %.2f ms | %.2f ms | %s |\n",
        endpoint_bound, endpoint.median, verdict(endpoint.median, endpoint_bound));
    std::printf(
        "| click to sound, median <= frame/2 + 5 ms + one device period + buffer + sink latency | %.2f ms | %.2f ms | "
        "%s |\n\n",
        sound_bound, speaker.median, verdict(speaker.median, sound_bound));
}

int run(const Options& options) {
    std::mt19937 random(options.seed);
    const std::string load_before = load_average();
    XvfbServer xvfb;
    PulseServer pulse;

    Pipe monitor_pipe;
    MonitorLog monitor;
    ProcessSpec recorder{
        .argv = {"parec", "--device=" + pulse.monitor_source(), "--raw", "--format=float32le",
                 "--rate=" + std::to_string(pulse_sample_rate), "--channels=" + std::to_string(pulse_channel_count),
                 "--latency-msec=2", "/dev/fd/" + std::to_string(monitor_pipe.write_end)},
        .set_env = pulse.client_env(),
        .unset_env = {"DISPLAY"},
        .inherited_fds = {monitor_pipe.write_end},
    };
    recorder.set_env["HOME"] = pulse.directory() / "home";
    recorder.set_env["XDG_RUNTIME_DIR"] = pulse.directory() / "runtime";
    ChildProcess parec(recorder);
    monitor_pipe.close_write();
    PipeReader monitor_reader(monitor_pipe.read_end,
                              [&](Ns at, const char* data, std::size_t size) { monitor.take(at, data, size); });

    const bool under_wine = !options.wine.empty();
    std::optional<WineSetup> wine;
    std::string wasapi;
    if (under_wine) {
        wine.emplace();
        wasapi = wasapi_period(*wine, pulse,
                               options.wasapi_probe.empty() ? (std::filesystem::path(options.wine).parent_path() /
                                                               ".." / "tests" / "win32" / "wasapi_period_probe.exe")
                                                                  .lexically_normal()
                                                                  .string()
                                                            : options.wasapi_probe);
    }

    // The game's options have no descriptors to hand on: the probe's pipe is open, inheritable, only while the
    // game starts.
    Pipe probe_pipe(true);
    ProbeLog probe;
    GameOptions game_options;
    if (under_wine) {
        game_options = wine->options(options.wine, pulse);
        game_options.set_env["LD_PRELOAD"] = TESSARIX_WINE_PULSE_PROBE;
    } else {
        game_options = native_game_options(TESSARIX_EXE);
        game_options.set_env["SDL_AUDIODRIVER"] = "pulseaudio";
        for (const auto& [name, value] : pulse.client_env()) game_options.set_env[name] = value;
        game_options.set_env["LD_PRELOAD"] = TESSARIX_LATENCY_PROBE;
    }
    game_options.set_env["LATENCY_PROBE_FD"] = std::to_string(probe_pipe.write_end);
    GameSession game(xvfb.display_name(), game_options);
    probe_pipe.close_write();
    PipeReader probe_reader(probe_pipe.read_end,
                            [&](Ns, const char* data, std::size_t size) { probe.take(data, size); });
    if (!game.wait_until_ready()) throw std::runtime_error(game.problem());

    WindowWatch watch(xvfb.display_name(), game.window());
    // Right after the output opens, SDL's first buffer waits up to 1.4 s for the null sink to ask for more (it
    // sleeps in long blocks until a stream asks for less): the clicks start once the stream flows.
    // Under Wine the wait is spent timing frames.
    DamageFrames damage_frames;
    if (under_wine)
        damage_frames.measure(watch, std::chrono::milliseconds(options.settle_ms));
    else
        sleep_for(std::chrono::milliseconds(options.settle_ms));
    std::vector<Ns> click_intervals;  // under Wine: between the damage notifications from a click to its hit
    std::vector<ClickResult> results;
    std::vector<StreamLatency> latencies;
    int hits_this_round = 0;
    bool restart = false;
    int failures = 0;
    for (int n = 0; n < options.clicks && failures < max_failures; ++n) {
        if (n % 25 == 0) {
            if (auto latency = stream_latency(pulse)) latencies.push_back(*latency);
            if (under_wine && n > 0) damage_frames.measure(watch, 500ms);
            if (under_wine) damage_frames.measure_reading(watch, 500ms, game.geometry().sample_point(Cell{0, 0}));
        }
        if (hits_this_round >= hits_per_round) restart = true;
        auto frame = running_board(game, restart);
        if (!frame) throw std::runtime_error("no game going: " + game.describe());
        if (restart) hits_this_round = 0;
        restart = false;
        const auto lit = cells_with(frame->board, CellLook::Lit);
        const Cell cell = lit[std::uniform_int_distribution<std::size_t>(0, lit.size() - 1)(random)];
        game.point_at(cell);
        const bool output_quiet = probe.wait_quiet(Deadline(sound_wait));
        const bool sink_quiet = monitor.wait_quiet(Deadline(sound_wait));
        if (!output_quiet || !sink_quiet) {
            std::cerr << "click " << n << ": the last sound has not ended " << (output_quiet ? "" : "at the output ")
                      << (sink_quiet ? "" : "at the sink ") << "(parec " << (parec.running() ? "running" : "gone")
                      << "); skipped\n";
            if (++failures >= max_failures || !parec.running()) break;
            continue;
        }
        sleep_for(50ms);  // the pointer's move taken in, the last clip's tail gone
        const Point where = game.geometry().sample_point(cell);
        watch.forget_damage();
        if (const auto now = watch.read(where); !now || classify_cell(*now) != CellLook::Lit) {
            std::cerr << "click " << n << " on " << cell << ": the cell no longer reads lit; skipped\n";
            restart = true;
            if (++failures >= max_failures) break;
            continue;
        }

        ClickResult result;
        Ns frame_time = 0;
        Ns last_present = 0;
        if (under_wine) {
            frame_time = damage_frames.recent(200);
            watch.forget_damage();
            const auto seen = watch.next_damage(Deadline(picture_wait));
            if (!seen) throw std::runtime_error("the game's window does not change");
            last_present = *seen;
        } else {
            frame_time = probe.recent_frame_time(60);
            const auto swap = probe.swap_after(now_ns(), Deadline(picture_wait));
            if (!swap) throw std::runtime_error("the game presents no frames");
            last_present = swap->returned;
        }
        const auto phase = std::uniform_real_distribution<double>(0.0, 1.0)(random) * static_cast<double>(frame_time);
        sleep_for(std::chrono::nanoseconds(last_present + static_cast<Ns>(phase) - now_ns()));
        result.click = now_ns();
        result.phase = result.click - last_present;
        // Straight to XTest: the session's press would first wait out its click hold after the last release
        // (Space's, after a restart: 250 ms under Wine), after the click's time was taken. The left button was
        // last released long before, so the game still sees a release and then a press.
        game.x().press(left_button);
        result.press_sent = now_ns();

        const Deadline picture_deadline(picture_wait);
        int changes = 0;
        CellLook look = CellLook::Unclear;
        Ns last_change = last_present;
        while (auto change = watch.next_change(where, picture_deadline)) {
            ++changes;
            if (under_wine) click_intervals.push_back(change->seen - last_change);
            last_change = change->seen;
            look = classify_cell(change->pixel);
            if (look == CellLook::Dark || look == CellLook::Wrong) {
                if (look == CellLook::Dark) {
                    result.picture_seen = change->seen;
                    result.picture_later = change->later;
                }
                break;
            }
        }
        sleep_for(30ms);
        game.release(left_button);
        if (result.picture_seen < 0) {
            ++failures;
            restart = true;
            const auto after = game.grab_frame();
            std::cerr << "click " << n << " on " << cell << " at " << to_ms(result.phase)
                      << " ms after a present: no hit seen in " << changes << " changes of the window, the last read "
                      << look << "; now the cell reads " << (after ? look_of(*after, cell) : CellLook::Unclear)
                      << ", the background " << (after ? after->background : BackgroundLook::Unclear) << "\n";
            continue;
        }
        ++hits_this_round;
        if (under_wine) {
            // The damage notification that showed the hit stands for its present.
            result.present = result.picture_seen;
            result.frames_to_present = changes;
            result.local_frame = (result.picture_seen - last_present) / changes;
        } else {
            // The frame that presented the picture: the image goes to the X server at the end of the swap, so its
            // damage is taken in around the swap's return, a little before it at best, later when this process
            // waits for a core. The game calls its next swap a fraction of a millisecond after a return, so the
            // swap is the last one returned by then, with a margin for the early side.
            const auto swaps = probe.swaps();
            const auto after_click = std::upper_bound(swaps.begin(), swaps.end(), result.click,
                                                      [](Ns t, const Swap& s) { return t < s.returned; });
            auto shown = std::upper_bound(swaps.begin(), swaps.end(), result.picture_seen + damage_before_return,
                                          [](Ns t, const Swap& s) { return t < s.returned; });
            if (shown != swaps.begin() && shown > after_click) {
                --shown;
                result.present = shown->returned;
                result.frames_to_present = static_cast<int>(shown - after_click) + 1;
                if (after_click != swaps.begin())
                    result.local_frame =
                        (shown->returned - std::prev(after_click)->returned) / result.frames_to_present;
            } else {
                std::cerr << "click " << n << ": the hit was seen " << to_ms(result.picture_seen - result.click)
                          << " ms after the click, before any present after it\n";
            }
        }
        if (auto sound = probe.sound_after(result.click, Deadline(sound_wait))) {
            result.callback = sound->entered;
            result.callback_first_frame = sound->first_frame;
            result.callback_frames = sound->frames;
            result.callback_from_timer = sound->from_timer;
        }
        if (auto at = monitor.sound_after(result.click, Deadline(sound_wait))) result.monitor = *at;
        if (under_wine)
            if (auto at = probe.endpoint_sound_after(result.click, Deadline(sound_wait))) result.endpoint = *at;
        results.push_back(result);
    }
    if (auto latency = stream_latency(pulse)) latencies.push_back(*latency);
    const std::string load_after = load_average();
    if (!options.csv.empty()) {
        std::ofstream csv(options.csv);
        csv << "click_ns,press_sent_ms,phase_ms,picture_seen_ms,picture_later,present_ms,frames_to_present,local_frame_"
               "ms,"
               "callback_ms,callback_first_frame,callback_frames,monitor_ms,endpoint_ms\n";
        for (const auto& r : results) {
            const auto rel = [&](Ns t) { return t < 0 ? NAN : to_ms(t - r.click); };
            csv << r.click << ',' << rel(r.press_sent) << ',' << to_ms(r.phase) << ',' << rel(r.picture_seen) << ','
                << r.picture_later << ',' << rel(r.present) << ',' << r.frames_to_present << ','
                << (r.local_frame < 0 ? NAN : to_ms(r.local_frame)) << ',' << rel(r.callback) << ','
                << r.callback_first_frame << ',' << r.callback_frames << ',' << rel(r.monitor) << ',' << rel(r.endpoint)
                << '\n';
        }
    }

    // ---- Figures ------------------------------------------------------------------------------------------
    const std::string runs = std::to_string(results.size()) + " hits of " + std::to_string(options.clicks) +
                             " clicks; load average before " + load_before + ", after " + load_after + ".";
    if (under_wine) {
        print_wine_figures(results, WineTiming{.frames = damage_frames.intervals(),
                                               .reading = damage_frames.reading_intervals(),
                                               .around_clicks = click_intervals,
                                               .latencies = latencies,
                                               .stream = probe.audio_opened(),
                                               .wasapi = wasapi,
                                               .runs = runs});
        return results.size() == static_cast<std::size_t>(options.clicks) ? 0 : 1;
    }
    const auto swaps = probe.swaps();
    std::vector<double> intervals;
    std::vector<double> present_calls;
    for (std::size_t i = 1; i < swaps.size(); ++i) {
        intervals.push_back(to_ms(swaps[i].returned - swaps[i - 1].returned));
        present_calls.push_back(to_ms(swaps[i].returned - swaps[i].called));
    }
    const double frame_ms = percentile(intervals, 50);
    // The same intervals split by what the audio thread was doing: decoding a clip, or writing zeros.
    std::vector<double> while_sounding;
    std::vector<double> while_quiet;
    {
        const auto sounds = probe.sounds();
        const auto quiets = probe.quiets();
        const auto sounding_at = [&](Ns t) {
            const auto started = std::upper_bound(sounds.begin(), sounds.end(), t,
                                                  [](Ns at, const CallbackSound& sound) { return at < sound.entered; });
            if (started == sounds.begin()) return false;
            const Ns start = std::prev(started)->entered;
            const auto ended = std::upper_bound(quiets.begin(), quiets.end(), start);
            return ended == quiets.end() || *ended > t;
        };
        for (std::size_t i = 1; i < swaps.size(); ++i) {
            const bool sounding = sounding_at(swaps[i - 1].returned) && sounding_at(swaps[i].returned);
            const bool quiet = !sounding_at(swaps[i - 1].returned) && !sounding_at(swaps[i].returned);
            if (sounding) while_sounding.push_back(to_ms(swaps[i].returned - swaps[i - 1].returned));
            if (quiet) while_quiet.push_back(to_ms(swaps[i].returned - swaps[i - 1].returned));
        }
    }
    const double present_ms = percentile(present_calls, 50);
    std::istringstream audio(probe.audio_opened());
    int rate = 0;
    int period_frames = 0;
    audio >> rate >> period_frames;
    const double period_ms = rate > 0 ? 1000.0 * period_frames / rate : NAN;
    std::vector<double> buffer_ms;
    std::vector<double> sink_ms;
    for (const auto& l : latencies) {
        buffer_ms.push_back(l.buffer_us / 1000.0);
        sink_ms.push_back(l.sink_us / 1000.0);
    }
    const double server_buffer_ms = percentile(buffer_ms, 50);
    const double server_sink_ms = percentile(sink_ms, 50);

    std::vector<double> to_seen, to_present, to_callback, to_callback_sample, to_monitor, to_speaker, send, frames;
    std::vector<double> local_frames, in_local_frames;
    int later_reads = 0;
    for (const auto& r : results) {
        send.push_back(to_ms(r.press_sent - r.click));
        to_seen.push_back(to_ms(r.picture_seen - r.click));
        later_reads += r.picture_later ? 1 : 0;
        if (r.present >= 0) {
            to_present.push_back(to_ms(r.present - r.click));
            frames.push_back(r.frames_to_present);
            if (r.local_frame > 0) {
                local_frames.push_back(to_ms(r.local_frame));
                in_local_frames.push_back(static_cast<double>(r.present - r.click) /
                                          static_cast<double>(r.local_frame));
            }
        }
        if (r.callback >= 0) {
            to_callback.push_back(to_ms(r.callback - r.click));
            to_callback_sample.push_back(to_ms(r.callback - r.click) + 1000.0 * r.callback_first_frame / rate);
        }
        if (r.monitor >= 0) {
            to_monitor.push_back(to_ms(r.monitor - r.click));
            to_speaker.push_back(to_ms(r.monitor - r.click) + server_sink_ms);
        }
    }

    std::printf("## Click latency, end to end (Linux, Xvfb + llvmpipe, PulseAudio null sink)\n\n");
    std::printf("%s\n\n", runs.c_str());
    std::printf(
        "| frame time (median swap interval) | present (median swap call) | device period obtained | "
        "stream buffer latency (median of %zu) | sink latency (median) |\n|---|---|---|---|---|\n",
        latencies.size());
    std::printf("| %.2f ms | %.2f ms | %d frames at %d Hz = %.2f ms | %.2f ms | %.2f ms |\n\n", frame_ms, present_ms,
                period_frames, rate, period_ms, server_buffer_ms, server_sink_ms);
    print_latency_table_head();
    const auto row = [&](const char* name, const std::vector<double>& values) {
        print_latency_row(name, values, frame_ms);
    };
    row("the press reaching the X server (XTest + XSync)", send);
    row("picture: the present that shows the hit (its swap's return)", to_present);
    row("picture: its damage taken in by the benchmark", to_seen);
    std::printf(
        "| (frame time while a clip sounds %.2f ms, while the output is quiet %.2f ms: medians) | | | | | | | |\n",
        percentile(while_sounding, 50), percentile(while_quiet, 50));
    const Summary local = summarise(in_local_frames);
    std::printf(
        "| picture, in frames as long as those around the click (median frame there %.2f ms) | | | | %.2f | "
        "%.2f | %.2f | %zu |\n",
        percentile(local_frames, 50), local.median, local.p95, local.max, local.count);
    row("sound: entry of the SDL callback that first sounds", to_callback);
    row("sound: that callback's first sounding sample, in stream time", to_callback_sample);
    row("sound: first sample at the null sink (monitor, estimated)", to_monitor);
    row("sound: + the sink's latency (leaves for the speaker)", to_speaker);
    std::vector<int> presents_count(12, 0);
    for (const double count : frames) ++presents_count[std::min<std::size_t>(static_cast<std::size_t>(count), 11)];
    std::printf(
        "\nPresents from the click to the one showing the hit, that one counted (3: the frame in progress, the "
        "frame that takes the click in, the frame that shows it):");
    for (std::size_t count = 0; count < presents_count.size(); ++count)
        if (presents_count[count] > 0)
            std::printf(" %s%zu: %d clicks;", count == 11 ? ">=" : "", count, presents_count[count]);
    std::printf(" readbacks that a later change overtook: %d.\n\n", later_reads);

    const Summary picture = summarise(to_present);
    const Summary callback = summarise(to_callback);
    const Summary speaker = summarise(to_speaker);
    const double sound_bound = frame_ms / 2 + 5.0 + period_ms + server_buffer_ms + server_sink_ms;
    const auto verdict = [](double measured, double bound) { return measured <= bound ? "met" : "missed"; };
    std::printf("| goal | bound | measured | verdict |\n|---|---|---|---|\n");
    std::printf("| click to picture, median <= 1.5 frames (as written) | %.2f ms | %.2f ms (%.2f frames) | %s |\n",
                1.5 * frame_ms, picture.median, picture.median / frame_ms, verdict(picture.median, 1.5 * frame_ms));
    std::printf(
        "| click to picture, median <= 1.5 frames + the present (the floor's median) | %.2f ms | %.2f ms | %s |\n",
        1.5 * frame_ms + present_ms, picture.median, verdict(picture.median, 1.5 * frame_ms + present_ms));
    std::printf("| click to picture, max <= 2 frames + the present | %.2f ms | %.2f ms (%.2f frames) | %s |\n",
                2 * frame_ms + present_ms, picture.max, picture.max / frame_ms,
                verdict(picture.max, 2 * frame_ms + present_ms));
    std::printf("| click to picture, p95 <= 2 frames + the present | %.2f ms | %.2f ms (%.2f frames) | %s |\n",
                2 * frame_ms + present_ms, picture.p95, picture.p95 / frame_ms,
                verdict(picture.p95, 2 * frame_ms + present_ms));
    std::printf("| click to SDL callback, median <= frame/2 + period | %.2f ms | %.2f ms | %s |\n",
                frame_ms / 2 + period_ms, callback.median, verdict(callback.median, frame_ms / 2 + period_ms));
    std::printf(
        "| click to sound, median <= frame/2 + 5 ms + period + buffer + sink latency | %.2f ms | %.2f ms | %s |\n\n",
        sound_bound, speaker.median, verdict(speaker.median, sound_bound));

    return results.size() == static_cast<std::size_t>(options.clicks) ? 0 : 1;
}

}  // namespace
}  // namespace tessarix::e2e

int main(int argc, char** argv) {
    try {
        return tessarix::e2e::run(tessarix::e2e::parse_options(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "latency_bench: " << error.what() << '\n';
        return 2;
    }
}
