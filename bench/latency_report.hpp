// The latency benchmark's report: the tables of a run (the run's conditions, each stage from the click in ms and
// in frames, the presents a hit took, the goals and their verdicts), written as JSON lines for bench/tables.py to
// print, and one CSV row per click.
#pragma once

#include <string>
#include <vector>

#include "click_result.hpp"
#include "latency_clock.hpp"
#include "probe_log.hpp"
#include "sound_timing.hpp"

namespace tessarix::e2e {

// What a native run measured besides the clicks.
struct LinuxTiming {
    std::vector<Swap> swaps;
    std::vector<CallbackSound> sounds;  // with `quiets`, when the output was sounding
    std::vector<Ns> quiets;
    std::string audio;  // the probe's `audio` line: the output SDL obtained
    std::vector<StreamLatency> latencies;
};

// What the Wine run measured besides the clicks.
struct WineTiming {
    std::vector<Ns> frames;         // between damage notifications taken in with nothing read
    std::vector<Ns> reading;        // the same, each followed by a one-pixel read, no click
    std::vector<Ns> around_clicks;  // between the notifications from a click to its hit, each read
    std::vector<StreamLatency> latencies;
    std::string stream;  // the probe's `audio` line for Wine's stream
    std::string wasapi;  // wasapi_period_probe.exe's line
};

// `runs` says how many clicks hit and the machine's load.
void print_linux_report(const std::vector<ClickResult>& results, const LinuxTiming& timing, const std::string& runs);
void print_wine_report(const std::vector<ClickResult>& results, const WineTiming& timing, const std::string& runs);

// Times in ms from the click; nan where a point was not reached.
void write_csv(const std::string& path, const std::vector<ClickResult>& results);

}  // namespace tessarix::e2e
