// The latency tables of both modes, from the clicks and what the run measured around them.
#include "latency_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

namespace tessarix::e2e {
namespace {

// Nearest-rank percentile, so the result is one of the measured values and never a mean of two.
// For 10 values, p 50 gives rank 5, the fifth smallest, and p 95 gives ceil(9.5) = 10, the
// largest. The list is taken by value because sorting must not reorder the caller's. With no
// values it returns NAN, which the later sums and divisions carry through to the tables.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    // Ranks count from 1 and indexes from 0. The clamp keeps rank 0, which a p of 0 would give,
    // from wrapping round below the first element.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The figures of one stage over the clicks that reached it. They stay NAN when no click did, and
// `count` is then 0, so an absent stage can't be taken for one of 0 ms.
struct Summary {
    double median = NAN;
    double p95 = NAN;
    double max = NAN;
    std::size_t count = 0;
};

// The maximum needs its own check for an empty list, because max_element would return end() there
// and that must not be dereferenced.
Summary summarise(const std::vector<double>& values) {
    return {percentile(values, 50), percentile(values, 95),
            values.empty() ? NAN : *std::max_element(values.begin(), values.end()), values.size()};
}

// Converts each interval to ms before taking the median; NAN when there are none.
double median_ms(const std::vector<Ns>& values) {
    std::vector<double> ms;
    for (const Ns v : values) ms.push_back(to_ms(v));
    return percentile(ms, 50);
}

// A `key=value` figure from the period probe's line.
double probe_figure(const std::string& line, const std::string& key) {
    // Digits and dots only, so a sign or an exponent is not read. A line without the key, such as
    // the session's "not measured: ..." text in place of the probe's figures, gives NAN rather
    // than an exception.
    const std::regex pattern(key + "=([0-9.]+)");
    std::smatch match;
    return std::regex_search(line, match, pattern) ? std::stod(match[1]) : NAN;
}

// Two decimals for a table cell. NAN becomes text as well, so a stage that was not measured still
// prints a row; the cells are JSON strings, where such text is valid, while a bare NAN would not
// be a JSON number.
std::string fixed2(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The server's account of the stream over the run: medians of what pactl reported, in ms.
struct ServerLatency {
    // Both stay NAN when no reading of the stream succeeded, and so does each stage or bound they
    // are added to.
    double buffer_ms = NAN;
    double sink_ms = NAN;
};

ServerLatency server_latency(const std::vector<StreamLatency>& latencies) {
    std::vector<double> buffer_ms;
    std::vector<double> sink_ms;
    for (const auto& l : latencies) {
        // The readings are in microseconds. The two medians are taken separately, so they need not
        // come from the same reading.
        buffer_ms.push_back(l.buffer_us / 1000.0);
        sink_ms.push_back(l.sink_us / 1000.0);
    }
    return {percentile(buffer_ms, 50), percentile(sink_ms, 50)};
}

// The report goes out on stdout as JSON lines, a block a line, for bench/tables.py to print as Markdown like
// every other benchmark's tables: {"heading": ...}, {"text": ...}, or {"header": [...], "rows": [[...], ...]}.
std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote or a backslash would end or alter the JSON string, so each gets a backslash
        // before it.
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            quoted += escaped;
        } else {
            // Bytes from 0x80 up pass through unchanged, so UTF-8 text survives. The cast to
            // unsigned char in the test above matters for that: where char is signed these bytes
            // are negative and would be taken for control characters.
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string json_list(const std::vector<std::string>& cells) {
    std::string list = "[";
    // A size above 1 means that something follows the opening bracket, so the comma goes before
    // every cell but the first. An empty cell still adds its two quotes, so the test holds for
    // blank cells too.
    for (const std::string& cell : cells) list += (list.size() > 1 ? ", " : "") + json_string(cell);
    return list + ']';
}

void print_text(const std::string& text) { std::printf("{\"text\": %s}\n", json_string(text).c_str()); }

// Two blocks, the heading and then the run's conditions as text, so they come out as two JSON
// lines.
void print_heading(const char* title, const std::string& runs) {
    std::printf("{\"heading\": %s}\n", json_string(title).c_str());
    print_text(runs);
}

// One table block. Nothing checks the row widths: whoever fills `rows` must give each as many
// cells as `header` has.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    void print() const {
        std::string rows_json = "[";
        // Each row is already a JSON list, so it is joined as it stands; passing it through
        // json_string would turn it into a quoted string.
        for (const auto& row : rows) rows_json += (rows_json.size() > 1 ? ", " : "") + json_list(row);
        std::printf("{\"header\": %s, \"rows\": %s]}\n", json_list(header).c_str(), rows_json.c_str());
    }
};

// The stages from the click: one row a stage, in ms and in frames of `frame_ms`.
class LatencyTable {
public:
    // `frame_ms` is the run's median frame time and divides every figure that row() shows in
    // frames. If it is NAN, the frame columns are too, while the ms columns keep their values.
    explicit LatencyTable(double frame_ms) : frame_ms_(frame_ms) {}
    void row(const std::string& name, const std::vector<double>& ms) {
        const Summary s = summarise(ms);
        // The cells follow the header's order: three figures in ms, the same three over the frame
        // time, then the count. At 20 ms a frame, a median of 30 ms shows as 30.00 and 1.50.
        table_.rows.push_back({name, fixed2(s.median), fixed2(s.p95), fixed2(s.max), fixed2(s.median / frame_ms_),
                               fixed2(s.p95 / frame_ms_), fixed2(s.max / frame_ms_), std::to_string(s.count)});
    }
    // A stage already counted in frames.
    void frames_row(const std::string& name, const std::vector<double>& frames) {
        const Summary s = summarise(frames);
        // The ms cells stay blank because each value was divided by the frame time around its own
        // click, so no single factor turns the summary back into ms.
        table_.rows.push_back(
            {name, "", "", "", fixed2(s.median), fixed2(s.p95), fixed2(s.max), std::to_string(s.count)});
    }
    // The text takes the first column and seven blanks fill the rest of the eight.
    void note(const std::string& text) { table_.rows.push_back({text, "", "", "", "", "", "", ""}); }
    void print() const { table_.print(); }

private:
    double frame_ms_;
    // These eight columns fix the cell order that row(), frames_row() and note() write by
    // position; a column added here has to be added in all three.
    Table table_{
        {"from the click to", "median ms", "p95 ms", "max ms", "median frames", "p95 frames", "max frames", "n"}, {}};
};

// How many presents (under Wine: damage notifications, `what`) each hit took, that one counted, against the
// `expected` count.
void print_presents_to_hit(const std::vector<ClickResult>& results, const char* what, const char* expected,
                           int later_reads) {
    // Slots 0 to 10 count exact numbers of presents, and slot 11 gathers 11 and above, so one
    // stalled click can't index past the end. Clicks with a negative count, those without a
    // matched present, are left out.
    std::vector<int> count_of(12, 0);
    for (const auto& r : results)
        if (r.frames_to_present >= 0) ++count_of[static_cast<std::size_t>(std::min(r.frames_to_present, 11))];
    std::string text = std::string(what) + " from the click to the one showing the hit, that one counted (" + expected +
                       ": the frame in progress, the frame that takes the click in, the frame that shows it):";
    for (std::size_t count = 0; count < count_of.size(); ++count) {
        if (count_of[count] > 0) {
            // Slot 11 is printed as ">=11" because it holds every larger count too. Empty slots
            // are skipped, so the text lists only counts that occurred.
            text += " " + std::string(count == 11 ? ">=" : "") + std::to_string(count) + ": " +
                    std::to_string(count_of[count]) + " clicks;";
        }
    }
    print_text(text + " readbacks that a later change overtook: " + std::to_string(later_reads) + ".");
}

// A goal, its bound in this run and the figure it is judged on; `frame_ms` shows that figure in frames too.
struct Goal {
    // `bound` and `measured` are both in ms, whatever unit the text speaks of. Without `frame_ms`
    // the measured figure is shown in ms alone.
    std::string text;
    double bound = NAN;
    double measured = NAN;
    std::optional<double> frame_ms;
};

void print_goals(const std::vector<Goal>& goals) {
    Table table{{"goal", "bound", "measured", "verdict"}, {}};
    for (const Goal& goal : goals) {
        std::string measured = fixed2(goal.measured) + " ms";
        if (goal.frame_ms) measured += " (" + fixed2(goal.measured / *goal.frame_ms) + " frames)";
        // A comparison with NAN is false, so a goal whose figure or bound could not be measured
        // reads "missed", not "met". A figure equal to its bound is met.
        table.rows.push_back(
            {goal.text, fixed2(goal.bound) + " ms", measured, goal.measured <= goal.bound ? "met" : "missed"});
    }
    table.print();
}

// Frame intervals (ms) whose two ends both fall while the output sounds, or both while it is quiet.
struct FramesBySound {
    std::vector<double> sounding;
    std::vector<double> quiet;
};

FramesBySound frames_by_sound(const LinuxTiming& timing) {
    // Both lists must be in order of time, since the lookups below are binary searches.
    const auto& sounds = timing.sounds;
    const auto& quiets = timing.quiets;
    // Finds the last sound that began at or before `t`, then the first quiet after that start; the
    // output sounds at `t` if that quiet is still to come or never came. With a sound at 100 and a
    // quiet at 300, 200 is sounding, while 50 and 300 are not.
    const auto sounding_at = [&](Ns t) {
        const auto started = std::upper_bound(sounds.begin(), sounds.end(), t,
                                              [](Ns at, const CallbackSound& sound) { return at < sound.entered; });
        if (started == sounds.begin()) return false;
        const Ns start = std::prev(started)->entered;
        const auto ended = std::upper_bound(quiets.begin(), quiets.end(), start);
        return ended == quiets.end() || *ended > t;
    };
    FramesBySound frames;
    const auto& swaps = timing.swaps;
    for (std::size_t i = 1; i < swaps.size(); ++i) {
        // Both ends are tested, so an interval during which the output changed from one state to
        // the other goes into neither list and blurs neither median. Only the ends are looked at,
        // not what happened between them.
        const bool sounding = sounding_at(swaps[i - 1].returned) && sounding_at(swaps[i].returned);
        const bool quiet = !sounding_at(swaps[i - 1].returned) && !sounding_at(swaps[i].returned);
        if (sounding) frames.sounding.push_back(to_ms(swaps[i].returned - swaps[i - 1].returned));
        if (quiet) frames.quiet.push_back(to_ms(swaps[i].returned - swaps[i - 1].returned));
    }
    return frames;
}

}  // namespace

void print_linux_report(const std::vector<ClickResult>& results, const LinuxTiming& timing, const std::string& runs) {
    const auto& swaps = timing.swaps;
    std::vector<double> intervals;
    std::vector<double> present_calls;
    // Starts at 1 because an interval needs the swap before it; the first swap's own call time is
    // left out along with it.
    for (std::size_t i = 1; i < swaps.size(); ++i) {
        intervals.push_back(to_ms(swaps[i].returned - swaps[i - 1].returned));
        present_calls.push_back(to_ms(swaps[i].returned - swaps[i].called));
    }
    // The run's frame time is the median from one swap's return to the next, so a few stalled
    // frames hardly move it. It scales the table and sets the picture goals' bounds.
    const double frame_ms = percentile(intervals, 50);
    const double present_ms = percentile(present_calls, 50);
    std::istringstream audio(timing.audio);
    int rate = 0;
    int period_frames = 0;
    // Only the first two figures are taken: the rate and the target latency in frames. 960 frames
    // at 48000 Hz make a `period_ms` of 20; if no rate could be read it stays 0 and `period_ms` is
    // NAN.
    audio >> rate >> period_frames;
    const double period_ms = rate > 0 ? 1000.0 * period_frames / rate : NAN;
    const ServerLatency server = server_latency(timing.latencies);

    std::vector<double> to_seen, to_present, to_callback, to_callback_sample, to_monitor, to_speaker, send;
    std::vector<double> local_frames, in_local_frames;
    int later_reads = 0;
    // A negative time marks a point the click did not reach. Such a click is left out of that
    // stage alone, so the rows can have different counts.
    for (const auto& r : results) {
        send.push_back(to_ms(r.press_sent - r.click));
        to_seen.push_back(to_ms(r.picture_seen - r.click));
        later_reads += r.picture_later ? 1 : 0;
        if (r.present >= 0) {
            to_present.push_back(to_ms(r.present - r.click));
            // Guards the division below: a click without a known frame length still counts in ms
            // but not in local frames.
            if (r.local_frame > 0) {
                local_frames.push_back(to_ms(r.local_frame));
                in_local_frames.push_back(static_cast<double>(r.present - r.click) /
                                          static_cast<double>(r.local_frame));
            }
        }
        if (r.callback >= 0) {
            to_callback.push_back(to_ms(r.callback - r.click));
            // Moves from the callback's entry to the sample itself by the silent frames written
            // before it: a first sounding frame of 240 at 48000 Hz adds 5 ms.
            to_callback_sample.push_back(to_ms(r.callback - r.click) + 1000.0 * r.callback_first_frame / rate);
        }
        if (r.monitor >= 0) {
            to_monitor.push_back(to_ms(r.monitor - r.click));
            // The sink's latency is one median for the whole run, so it shifts every click by the
            // same amount and leaves their spread as it was.
            to_speaker.push_back(to_ms(r.monitor - r.click) + server.sink_ms);
        }
    }

    print_heading("Click latency, end to end (Linux, Xvfb + llvmpipe, PulseAudio null sink)", runs);
    Table{
        {"frame time (median swap interval)", "present (median swap call)", "stream's target latency asked",
         "stream buffer latency (median of " + std::to_string(timing.latencies.size()) + ")", "sink latency (median)"},
        {{fixed2(frame_ms) + " ms", fixed2(present_ms) + " ms",
          std::to_string(period_frames) + " frames at " + std::to_string(rate) + " Hz = " + fixed2(period_ms) + " ms",
          fixed2(server.buffer_ms) + " ms", fixed2(server.sink_ms) + " ms"}}}
        .print();
    LatencyTable table(frame_ms);
    table.row("the press reaching the X server (XTest + XSync)", send);
    table.row("picture: the present that shows the hit (its swap's return)", to_present);
    table.row("picture: its damage taken in by the benchmark", to_seen);
    // Shows whether frames take longer while sound plays. That matters for the next row, which
    // measures each click in frames of its own surroundings rather than in the run's median.
    const FramesBySound by_sound = frames_by_sound(timing);
    table.note("(frame time while a clip sounds " + fixed2(percentile(by_sound.sounding, 50)) +
               " ms, while the output is quiet " + fixed2(percentile(by_sound.quiet, 50)) + " ms: medians)");
    table.frames_row("picture, in frames as long as those around the click (median frame there " +
                         fixed2(percentile(local_frames, 50)) + " ms)",
                     in_local_frames);
    table.row("sound: entry of the stream's write callback that first sounds", to_callback);
    table.row("sound: that write's first sounding sample, in stream time", to_callback_sample);
    table.row("sound: first sample at the null sink (monitor, estimated)", to_monitor);
    table.row("sound: + the sink's latency (leaves for the speaker)", to_speaker);
    table.print();
    print_presents_to_hit(results, "Presents", "3", later_reads);

    const Summary picture = summarise(to_present);
    const Summary callback = summarise(to_callback);
    const Summary speaker = summarise(to_speaker);
    // The picture bounds grow with the run's own frame time: at 20 ms a frame and 4 ms a present
    // they are 30, 34, 44 and 44 ms. Clicks fall at a random phase of the frame, so frame/2 in the
    // sound bounds is the average wait for the next one.
    print_goals({
        {"click to picture, median <= 1.5 frames (as written)", 1.5 * frame_ms, picture.median, frame_ms},
        {"click to picture, median <= 1.5 frames + the present (the lower bound's median)", 1.5 * frame_ms + present_ms,
         picture.median, std::nullopt},
        {"click to picture, max <= 2 frames + the present", 2 * frame_ms + present_ms, picture.max, frame_ms},
        {"click to picture, p95 <= 2 frames + the present", 2 * frame_ms + present_ms, picture.p95, frame_ms},
        {"click to the write callback, median <= frame/2 + target latency", frame_ms / 2 + period_ms, callback.median,
         std::nullopt},
        {"click to sound, median <= frame/2 + 5 ms + period + buffer + sink latency",
         frame_ms / 2 + 5.0 + period_ms + server.buffer_ms + server.sink_ms, speaker.median, std::nullopt},
    });
}

void print_wine_report(const std::vector<ClickResult>& results, const WineTiming& timing, const std::string& runs) {
    // Wine's frames are timed by damage notifications, and this median comes from those taken in
    // with nothing read, so the cost of a read does not enter the unit.
    const double frame_ms = median_ms(timing.frames);
    std::istringstream stream(timing.stream);
    int rate = 0;
    int minreq = 0;
    int channels = 0;
    int tlength = 0;
    // The order is rate, minreq, channels, tlength. The second figure is minreq here, where the
    // native probe's line has the target latency, so the two lines can't share one reader.
    stream >> rate >> minreq >> channels >> tlength;
    const double period_frames = probe_figure(timing.wasapi, "period_frames");
    // The period comes from the WASAPI probe and the rate from Wine's stream; if either is absent
    // this is NAN, and so are the endpoint and speaker bounds built on it.
    const double period_ms = rate > 0 ? 1000.0 * period_frames / rate : NAN;
    const ServerLatency server = server_latency(timing.latencies);
    const double stream_latency_ms = probe_figure(timing.wasapi, "stream_latency_ms");

    std::vector<double> read_before_write, read_after_write;
    int written_by[2] = {0, 0};
    std::vector<double> send, to_seen, in_local_frames, to_endpoint, to_endpoint_reported, to_write, to_write_sample,
        to_reported, to_monitor, to_speaker;
    int later_reads = 0;
    for (const auto& r : results) {
        send.push_back(to_ms(r.press_sent - r.click));
        to_seen.push_back(to_ms(r.picture_seen - r.click));
        later_reads += r.picture_later ? 1 : 0;
        if (r.local_frame > 0)
            in_local_frames.push_back(static_cast<double>(r.picture_seen - r.click) /
                                      static_cast<double>(r.local_frame));
        // The rate is checked as well because the sample's offset is divided by it; without a rate
        // none of the three write stages gets this click.
        if (r.callback >= 0 && rate > 0) {
            to_write.push_back(to_ms(r.callback - r.click));
            const double sample = to_ms(r.callback - r.click) + 1000.0 * r.callback_first_frame / rate;
            to_write_sample.push_back(sample);
            // An estimate from the server's reported latencies, set beside the row measured at the
            // monitor so that the two can be compared.
            to_reported.push_back(sample + server.buffer_ms + server.sink_ms);
        }
        if (r.monitor >= 0) {
            to_monitor.push_back(to_ms(r.monitor - r.click));
            to_speaker.push_back(to_ms(r.monitor - r.click) + server.sink_ms);
        }
        // The write takes its samples from the ring, so they were there by the earlier of the two.
        const Ns in_endpoint =
            r.callback >= 0 && r.endpoint >= 0 ? std::min(r.callback, r.endpoint) : std::max(r.callback, r.endpoint);
        // Negative only when neither point was reached. With one of them missing, as in -1 and
        // 500, max picks the one that exists; with both, min picks the earlier.
        if (in_endpoint >= 0) {
            to_endpoint.push_back(to_ms(in_endpoint - r.click));
            to_endpoint_reported.push_back(to_ms(in_endpoint - r.click) + stream_latency_ms);
        }
        // The difference is negative when the probe's read came before the write and zero or more
        // otherwise, so the two cases are kept apart and each gets its own count and median.
        if (r.callback >= 0 && r.endpoint >= 0)
            (r.endpoint < r.callback ? read_before_write : read_after_write).push_back(to_ms(r.endpoint - r.callback));
        // Used as an index into two slots, so the field must be 0 or 1 whenever it is not
        // negative: 0 counts the game's ReleaseBuffer, 1 Wine's timer thread. A negative value
        // means it is not known and is not counted.
        if (r.callback_from_timer >= 0) ++written_by[r.callback_from_timer];
    }

    print_heading("Click latency under Wine (Windows build, Xvfb + llvmpipe, winepulse to a PulseAudio null sink)",
                  runs);
    // Three frame times side by side: undisturbed, with a read after each notification, and around
    // the clicks. Their differences show how much the measuring itself slows the frames.
    Table{
        {"frame time (median interval between damage notifications, nothing read; n)",
         "the same, a one-pixel read after each, no click",
         "the same between a click and its hit (each notification read)", "WASAPI output (wasapi_period_probe.exe)",
         "Wine's stream (asked of the server)",
         "stream buffer latency (median of " + std::to_string(timing.latencies.size()) + ")", "sink latency (median)"},
        {{fixed2(frame_ms) + " ms (" + std::to_string(timing.frames.size()) + ")",
          fixed2(median_ms(timing.reading)) + " ms (" + std::to_string(timing.reading.size()) + ")",
          fixed2(median_ms(timing.around_clicks)) + " ms", timing.wasapi,
          std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels, tlength " + std::to_string(tlength) +
              " frames, minreq " + std::to_string(minreq) + " frames",
          fixed2(server.buffer_ms) + " ms", fixed2(server.sink_ms) + " ms"}}}
        .print();
    LatencyTable table(frame_ms);
    table.row("the press reaching the X server (XTest + XSync)", send);
    table.row("picture: the damage notification whose read first shows the hit", to_seen);
    table.frames_row(
        "picture, in frames as long as those around the click (notifications from the one before the click)",
        in_local_frames);
    table.row(
        "sound: the hit's first sample in Wine's endpoint buffer (the earlier of the probe's read of the buffer and "
        "Wine's first write of it)",
        to_endpoint);
    table.row("sound: that + the stream latency WASAPI reports (IAudioClient::GetStreamLatency)", to_endpoint_reported);
    table.row("sound: Wine's first pa_stream_write holding the hit (it leaves Wine's endpoint buffer)", to_write);
    table.row("sound: that write's first sounding sample, in stream time", to_write_sample);
    table.row("sound: that sample + the server's reported buffer and sink latencies", to_reported);
    table.row("sound: first sample at the null sink (monitor, estimated)", to_monitor);
    table.row("sound: + the sink's latency (leaves for the speaker)", to_speaker);
    table.print();
    print_presents_to_hit(results, "Damage notifications", "about 3", later_reads);
    // The median of the reads before the write is negative, so its sign is turned to print how far
    // ahead they were. A group without clicks prints 0 and a median of nan.
    print_text("The first write holding the hit came from the game's ReleaseBuffer for " +
               std::to_string(written_by[0]) + " clicks, from Wine's timer thread for " +
               std::to_string(written_by[1]) + ". The probe's read of the buffer saw the hit before that write for " +
               std::to_string(read_before_write.size()) + " clicks (by a median of " +
               fixed2(-percentile(read_before_write, 50)) + " ms), after it for " +
               std::to_string(read_after_write.size()) + " (by a median of " +
               fixed2(percentile(read_after_write, 50)) + " ms: how late the read can be).");

    const Summary picture = summarise(to_seen);
    const Summary endpoint = summarise(to_endpoint);
    const Summary speaker = summarise(to_speaker);
    // Half a frame, 5 ms and one period: at 20 ms a frame and a 10 ms period, 10 + 5 + 10 = 25 ms.
    // The last goal adds the buffer and sink latencies to the same bound.
    const double endpoint_bound = frame_ms / 2 + 5.0 + period_ms;
    // No present call is timed in this mode, so the picture bounds count it as one whole frame:
    // 1.5 + 1 = 2.5 for the median and 2 + 1 = 3 for the maximum.
    print_goals({
        {"click to picture, median <= 1.5 frames (as written)", 1.5 * frame_ms, picture.median, frame_ms},
        {"click to picture, median <= 2.5 frames (the lower bound: 1.5 frames + the present, a whole frame on "
         "llvmpipe)",
         2.5 * frame_ms, picture.median, std::nullopt},
        {"click to picture, max <= 3 frames (2 frames + the present)", 3 * frame_ms, picture.max, frame_ms},
        {"click to the endpoint buffer, median <= frame/2 + 5 ms + one device period", endpoint_bound, endpoint.median,
         std::nullopt},
        {"click to sound, median <= frame/2 + 5 ms + one device period + buffer + sink latency",
         endpoint_bound + server.buffer_ms + server.sink_ms, speaker.median, std::nullopt},
    });
}

void write_csv(const std::string& path, const std::vector<ClickResult>& results) {
    std::ofstream csv(path);
    // The names must stay in the order in which the loop below writes the fields, since nothing
    // else ties a value to its column.
    csv << "click_ns,press_sent_ms,phase_ms,picture_seen_ms,picture_later,present_ms,frames_to_present,local_frame_ms,"
           "callback_ms,callback_first_frame,callback_frames,monitor_ms,endpoint_ms\n";
    for (const auto& r : results) {
        // Turns a moment into ms after the click, and a negative one, a point not reached, into
        // NAN, so it can't pass for a time before the click.
        const auto rel = [&](Ns t) { return t < 0 ? NAN : to_ms(t - r.click); };
        // `phase` and `local_frame` are durations, not moments, so they are converted without
        // subtracting the click. The click itself stays in whole nanoseconds, and the counts are
        // written as they are, with any negative marker left in.
        csv << r.click << ',' << rel(r.press_sent) << ',' << to_ms(r.phase) << ',' << rel(r.picture_seen) << ','
            << r.picture_later << ',' << rel(r.present) << ',' << r.frames_to_present << ','
            << (r.local_frame < 0 ? NAN : to_ms(r.local_frame)) << ',' << rel(r.callback) << ','
            << r.callback_first_frame << ',' << r.callback_frames << ',' << rel(r.monitor) << ',' << rel(r.endpoint)
            << '\n';
    }
}

}  // namespace tessarix::e2e
