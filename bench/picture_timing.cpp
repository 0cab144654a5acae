// XDamage on the game's window, the cell's pixel read back, and the present matched to the damage it caused.
#include "picture_timing.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace tessarix::e2e {
namespace {

constexpr Ns damage_before_return = 1'000'000;  // 1 ms, against 0.1 ms seen

std::uint8_t channel(unsigned long value, unsigned long mask) {
    return static_cast<std::uint8_t>((value & mask) >> std::countr_zero(mask));
}

}  // namespace

struct WindowWatch::Connection {
    Display* display = nullptr;
    WindowId window = 0;
    Damage damage = 0;
    int damage_event = 0;

    bool take_damage_event() {
        bool damaged = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            damaged = damaged || event.type == damage_event + XDamageNotify;
        }
        return damaged;
    }
};

WindowWatch::WindowWatch(const std::string& display_name, WindowId window) : x_(std::make_unique<Connection>()) {
    x_->window = window;
    x_->display = XOpenDisplay(display_name.c_str());
    if (x_->display == nullptr) throw std::runtime_error("cannot open " + display_name);
    int error_base = 0;
    if (!XDamageQueryExtension(x_->display, &x_->damage_event, &error_base)) {
        XCloseDisplay(x_->display);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    x_->damage = XDamageCreate(x_->display, x_->window, XDamageReportNonEmpty);
    XSync(x_->display, False);
}

WindowWatch::~WindowWatch() {
    XDamageDestroy(x_->display, x_->damage);
    XCloseDisplay(x_->display);
}

// Events first, then the damage: a change between the two still reports (the other order could drop the one
// notification that a non-empty damage sends, and no change would report again).
void WindowWatch::forget_damage() {
    while (XPending(x_->display) > 0) {
        XEvent event;
        XNextEvent(x_->display, &event);
    }
    XDamageSubtract(x_->display, x_->damage, None, None);
    XSync(x_->display, False);
}

std::optional<WindowWatch::Change> WindowWatch::next_change(Point where, const Deadline& deadline) {
    const auto seen = next_damage(deadline);
    if (!seen) return std::nullopt;
    Change change{.seen = *seen, .pixel = {}, .later = false};
    const auto pixel = read(where);
    if (!pixel) return std::nullopt;
    change.pixel = *pixel;
    change.later = XPending(x_->display) > 0;
    return change;
}

std::optional<Ns> WindowWatch::next_damage(const Deadline& deadline) {
    while (!x_->take_damage_event()) {
        pollfd p{ConnectionNumber(x_->display), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()).count();
        if (left <= 0) return std::nullopt;
        ::poll(&p, 1, static_cast<int>(left));
    }
    const Ns seen = now_ns();
    XDamageSubtract(x_->display, x_->damage, None, None);
    return seen;
}

std::optional<Rgb> WindowWatch::read(Point where) {
    XImage* image = XGetImage(x_->display, x_->window, where.x, where.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long value = XGetPixel(image, 0, 0);
    const Rgb pixel{channel(value, image->red_mask), channel(value, image->green_mask),
                    channel(value, image->blue_mask)};
    XDestroyImage(image);
    return pixel;
}

void DamageFrames::measure(WindowWatch& watch, Clock::duration span) { measure(watch, span, intervals_, std::nullopt); }

void DamageFrames::measure_reading(WindowWatch& watch, Clock::duration span, Point where) {
    measure(watch, span, reading_intervals_, where);
}

Ns DamageFrames::recent(std::size_t count) const {
    std::vector<Ns> last(intervals_.end() - static_cast<std::ptrdiff_t>(std::min(count, intervals_.size())),
                         intervals_.end());
    if (last.empty()) return 0;
    std::nth_element(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(last.size() / 2), last.end());
    return last[last.size() / 2];
}

void DamageFrames::measure(WindowWatch& watch, Clock::duration span, std::vector<Ns>& intervals,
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

HitSeen watch_for_hit(WindowWatch& watch, Point where, Ns last_present, const Deadline& deadline,
                      std::vector<Ns>* intervals) {
    HitSeen seen;
    Ns last_change = last_present;
    while (auto change = watch.next_change(where, deadline)) {
        ++seen.changes;
        if (intervals != nullptr) intervals->push_back(change->seen - last_change);
        last_change = change->seen;
        seen.look = classify_cell(change->pixel);
        if (seen.look == CellLook::Dark || seen.look == CellLook::Wrong) {
            if (seen.look == CellLook::Dark) seen.hit = *change;
            break;
        }
    }
    return seen;
}

// The image goes to the X server at the end of the swap, so its damage is taken in around the swap's return, a
// little before it at best, later when this process waits for a core. The game calls its next swap a fraction
// of a millisecond after a return, so the swap is the last one returned by then, with a margin for the early
// side.
std::optional<PresentShown> present_showing(const std::vector<Swap>& swaps, Ns click, Ns seen) {
    const auto returned_after = [](Ns t, const Swap& s) { return t < s.returned; };
    const auto after_click = std::upper_bound(swaps.begin(), swaps.end(), click, returned_after);
    auto shown = std::upper_bound(swaps.begin(), swaps.end(), seen + damage_before_return, returned_after);
    if (shown == swaps.begin() || shown <= after_click) return std::nullopt;
    --shown;
    PresentShown present{.present = shown->returned, .frames_to_present = static_cast<int>(shown - after_click) + 1};
    if (after_click != swaps.begin())
        present.local_frame = (shown->returned - std::prev(after_click)->returned) / present.frames_to_present;
    return present;
}

}  // namespace tessarix::e2e
