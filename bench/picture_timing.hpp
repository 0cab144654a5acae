// The picture's side of a click: the game's window watched through XDamage on an X connection of the benchmark's
// own, the clicked cell's pixel read at each change, and the present that showed the hit among the probe's swaps.
// Xlib stays in picture_timing.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/board_reader.hpp"
#include "harness/image.hpp"
#include "harness/x_session.hpp"
#include "latency_clock.hpp"
#include "probe_log.hpp"

namespace tessarix::e2e {

// The game's window: XDamage says when its contents change, a one-pixel read says what a cell shows then.
class WindowWatch {
public:
    // Throws std::runtime_error when the display cannot be opened or has no DAMAGE extension.
    WindowWatch(const std::string& display_name, WindowId window);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Drops the changes so far: the next one reports.
    void forget_damage();

    // Waits for the window to change and reads the pixel. `seen` is when the damage was taken in; `later` says
    // that another change reached the server before the read, so the pixel may be that later one's.
    struct Change {
        Ns seen = 0;
        Rgb pixel;
        bool later = false;
    };
    std::optional<Change> next_change(Point where, const Deadline& deadline);

    // Waits for the window to change; when the damage was taken in. Subtracts it, so the next change reports.
    std::optional<Ns> next_damage(const Deadline& deadline);

    [[nodiscard]] std::optional<Rgb> read(Point where);

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
};

// Under Wine no call marks a present: the window's damage notifications stand for them, taken in with nothing
// read between them. The same with a one-pixel read after each, as while a click waits for its hit, shows what
// the benchmark's reads cost the game's frames.
class DamageFrames {
public:
    void measure(WindowWatch& watch, Clock::duration span);
    void measure_reading(WindowWatch& watch, Clock::duration span, Point where);
    // Median of the last `count` intervals.
    [[nodiscard]] Ns recent(std::size_t count) const;
    [[nodiscard]] const std::vector<Ns>& intervals() const { return intervals_; }
    [[nodiscard]] const std::vector<Ns>& reading_intervals() const { return reading_intervals_; }

private:
    static void measure(WindowWatch& watch, Clock::duration span, std::vector<Ns>& intervals,
                        std::optional<Point> where);

    std::vector<Ns> intervals_;
    std::vector<Ns> reading_intervals_;
};

// What the window showed from a click on: the changes taken in, the cell's look at the last, and the change
// whose read first showed the cell dark, if one did before the cell read wrong or the deadline passed.
struct HitSeen {
    int changes = 0;
    CellLook look = CellLook::Unclear;
    std::optional<WindowWatch::Change> hit;
};

// Watches the cell at `where` change after a click; each change's interval from the one before (the first
// from `last_present`) goes to `intervals` when there is one.
[[nodiscard]] HitSeen watch_for_hit(WindowWatch& watch, Point where, Ns last_present, const Deadline& deadline,
                                    std::vector<Ns>* intervals);

// The swap that presented a picture whose damage was taken in at `seen`, counted from the click.
struct PresentShown {
    Ns present = -1;             // its return
    int frames_to_present = -1;  // presents from the click up to and including it
    Ns local_frame = -1;         // their mean interval, from the present before the click (-1: none before it)
};

// Nothing when no swap returned after the click by then.
[[nodiscard]] std::optional<PresentShown> present_showing(const std::vector<Swap>& swaps, Ns click, Ns seen);

}  // namespace tessarix::e2e
