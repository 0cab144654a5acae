// Click to picture and click to sound, end to end, as a player meets them: the game in a private Xvfb with a
// private PulseAudio (null sink), clicked through XTest at random phases of the frame, its window watched with
// XDamage, its presents and its stream's writes timed by bench/latency_probe.c, the sink's monitor recorded.
// With --wine, the Windows build under Wine instead, its WASAPI output through winepulse to the same sink: the
// sound's arrival in Wine's endpoint buffer and Wine's writes to the server timed by bench/wine_pulse_probe.c,
// the frames by XDamage alone.
//
// Usage: latency_bench [--clicks N] [--seed S] [--settle-ms MS] [--csv FILE]
//                      [--wine PATH/TO/tessarix.exe [--wasapi-probe PATH/TO/wasapi_period_probe.exe]]
// Prints its tables as JSON lines, which bench/tables.py prints as Markdown; --csv writes one row per click.
// Every time is CLOCK_MONOTONIC (std::steady_clock).
//
// The parts: latency_session (the servers, the game and each click), picture_timing (XDamage and the presents),
// sound_timing (the sink's monitor and the server's latencies), probe_log (the probe's lines), latency_report
// (the tables and the CSV).
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "latency_report.hpp"
#include "latency_session.hpp"

namespace tessarix::e2e {
namespace {

constexpr int max_failures = 20;
constexpr int clicks_between_measures = 25;

struct Options {
    int clicks = 300;
    unsigned seed = 1;
    std::string csv;
    int settle_ms = 2000;
    std::string wine;          // tessarix.exe, played under Wine instead of the native game
    std::string wasapi_probe;  // wasapi_period_probe.exe; by default beside the exe's build
};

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

// Click after click until `options.clicks` were tried or too many went untimed; the timed ones.
std::vector<ClickResult> play_clicks(LatencySession& session, const Options& options) {
    std::mt19937 random(options.seed);
    std::vector<ClickResult> results;
    int failures = 0;
    for (int n = 0; n < options.clicks && failures < max_failures; ++n) {
        if (n % clicks_between_measures == 0) session.measure_between_clicks(n);
        const ClickOutcome outcome = session.click(n, random);
        if (outcome.hit)
            results.push_back(*outcome.hit);
        else if (++failures >= max_failures || outcome.recorder_gone)
            break;
    }
    session.measure_stream();
    return results;
}

int run(const Options& options) {
    const std::string load_before = load_average();
    LatencySession session(options.wine, options.wasapi_probe);
    session.settle(std::chrono::milliseconds(options.settle_ms));
    const std::vector<ClickResult> results = play_clicks(session, options);
    const std::string load_after = load_average();

    if (!options.csv.empty()) write_csv(options.csv, results);
    const std::string runs = std::to_string(results.size()) + " hits of " + std::to_string(options.clicks) +
                             " clicks; load average before " + load_before + ", after " + load_after + ".";
    if (session.under_wine())
        print_wine_report(results, session.wine_timing(), runs);
    else
        print_linux_report(results, session.linux_timing(), runs);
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
