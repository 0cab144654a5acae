// One run of the latency benchmark: a private Xvfb and PulseAudio, the sink's monitor recorded, the game (or,
// under Wine, the Windows build) started with its probe preloaded and its window watched; then click after
// click, each aimed at a lit cell, pressed at a random phase of the frame and timed to its picture and its sound.
#pragma once

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "click_result.hpp"
#include "harness/game_session.hpp"
#include "harness/pulse_server.hpp"
#include "harness/xvfb_server.hpp"
#include "latency_report.hpp"
#include "picture_timing.hpp"
#include "probe_log.hpp"
#include "sound_timing.hpp"

namespace tessarix::e2e {

class Pipe;
class PipeReader;
class WineSetup;

// A click that was timed, or why not.
struct ClickOutcome {
    std::optional<ClickResult> hit;
    bool recorder_gone = false;  // the monitor's recorder has ended: no later click can be heard
};

class LatencySession {
public:
    // Starts it all and waits for the game's first board; throws std::runtime_error when something does not start.
    // `wine_exe` is the tessarix.exe to play under Wine (empty: the native game); `wasapi_probe` the
    // wasapi_period_probe.exe to run before it (empty: the one in the exe's build).
    LatencySession(const std::string& wine_exe, const std::string& wasapi_probe);
    ~LatencySession();
    LatencySession(const LatencySession&) = delete;
    LatencySession& operator=(const LatencySession&) = delete;

    [[nodiscard]] bool under_wine() const { return wine_ != nullptr; }

    // Right after the output opens, SDL's first buffer waits up to 1.4 s for the null sink to ask for more (it
    // sleeps in long blocks until a stream asks for less): the clicks start once the stream flows. Under Wine the
    // wait is spent timing frames.
    void settle(Clock::duration span);
    // Now and then between clicks: the server's latencies and, under Wine, the frames with and without reads.
    void measure_between_clicks(int clicks_so_far);
    void measure_stream();

    // One click, aimed, pressed and timed; `n` numbers it in messages.
    [[nodiscard]] ClickOutcome click(int n, std::mt19937& random);

    [[nodiscard]] LinuxTiming linux_timing();
    [[nodiscard]] WineTiming wine_timing();

private:
    // The last present before the click, and the frame time the click's phase is drawn from.
    struct FrameStart {
        Ns last_present = 0;
        Ns frame_time = 0;
    };

    [[nodiscard]] GameOptions game_options(const std::string& wine_exe) const;
    Cell point_at_lit_cell(std::mt19937& random);
    [[nodiscard]] bool sound_ended(int n);
    [[nodiscard]] bool still_lit(int n, Cell cell, Point where);
    [[nodiscard]] FrameStart frame_in_progress();
    [[nodiscard]] ClickResult press_at_random_phase(const FrameStart& frame, std::mt19937& random);
    void report_miss(int n, Cell cell, const ClickResult& result, const HitSeen& seen);
    void time_present(int n, ClickResult& result, const FrameStart& frame, int changes);

    XvfbServer xvfb_;
    PulseServer pulse_;
    std::unique_ptr<Pipe> monitor_pipe_;
    MonitorLog monitor_;
    std::unique_ptr<ChildProcess> parec_;
    std::unique_ptr<PipeReader> monitor_reader_;
    std::unique_ptr<WineSetup> wine_;
    std::string wasapi_;  // wasapi_period_probe.exe's line under Wine
    std::unique_ptr<Pipe> probe_pipe_;
    ProbeLog probe_;
    std::unique_ptr<GameSession> game_;
    std::unique_ptr<PipeReader> probe_reader_;
    std::unique_ptr<WindowWatch> watch_;
    DamageFrames damage_frames_;
    std::vector<Ns> click_intervals_;  // under Wine: between the damage notifications from a click to its hit
    std::vector<StreamLatency> latencies_;
    int hits_this_round_ = 0;
    bool restart_ = false;
};

}  // namespace tessarix::e2e
