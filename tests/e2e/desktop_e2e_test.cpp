// The game on a desktop as players have one, inside a private Xvfb: a window manager that moves the focus
// to another window while an input is held, and a keyboard layout other than US.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"

// Xlib last: its macros (None, Bool, Status ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tessarix::e2e {
namespace {

bool reads_clearly(const Frame& frame) {
    for (const CellLook look : frame.board)
        if (look == CellLook::Unclear) return false;
    return frame.background != BackgroundLook::Unclear;
}

// Runs a desktop tool (xdotool, setxkbmap) on the display and waits for it; false, with its words in
// `problem`, when it fails or hangs.
bool run_tool(const std::string& display, std::vector<std::string> argv, std::string& problem) {
    ChildProcess tool({.argv = std::move(argv), .set_env = {{"DISPLAY", display}}});
    const auto status = tool.wait_exit(Deadline());
    if (status == 0) return true;
    problem = tool.describe() + (status ? " ended with status " + std::to_string(*status) : " did not end") +
              "; its stderr:\n" + tool.stderr_text();
    return false;
}

// A connection of the test's own, for what a player's desktop knows: which window has the focus, whether
// a window manager runs, which key prints what.
class DesktopView {
public:
    explicit DesktopView(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
        if (display_ == nullptr) throw std::runtime_error("cannot open X display " + display_name);
    }
    ~DesktopView() { XCloseDisplay(display_); }
    DesktopView(const DesktopView&) = delete;
    DesktopView& operator=(const DesktopView&) = delete;

    [[nodiscard]] Display* display() const { return display_; }

    // A window manager holds the screen's WM_S0 selection for as long as it runs (ICCCM).
    [[nodiscard]] bool window_manager_running() const {
        return XGetSelectionOwner(display_, XInternAtom(display_, "WM_S0", False)) != 0;
    }

    [[nodiscard]] WindowId focus_window() const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus;
    }

    // The key that prints the keysym in the server's current layout, 0 when none does.
    [[nodiscard]] unsigned key_printing(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }

private:
    Display* display_;
};

// Another application's window that can take the focus. It covers the screen, so once raised it lies
// between the pointer and the game, as a dialog or a notification popping up over the game does.
class OtherWindow {
public:
    explicit OtherWindow(const DesktopView& view) : display_(view.display()) {
        const int screen = DefaultScreen(display_);
        XSizeHints placed{};
        placed.flags = USPosition | USSize;
        placed.width = DisplayWidth(display_, screen);
        placed.height = DisplayHeight(display_, screen);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), placed.x, placed.y,
                                      static_cast<unsigned>(placed.width), static_cast<unsigned>(placed.height), 0,
                                      BlackPixel(display_, screen), WhitePixel(display_, screen));
        XStoreName(display_, window_, "Another window");
        XSetWMNormalHints(display_, window_, &placed);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(display_, window_, &hints);
        show();
    }
    ~OtherWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    [[nodiscard]] WindowId id() const { return window_; }
    // A request to the window manager, which maps the window in its own time.
    void show() {
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    [[nodiscard]] bool viewable() const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window_, &attributes) != 0 && attributes.map_state == IsViewable;
    }

private:
    Display* display_;
    Window window_;
};

// SDL's guard against the click that gave a window the focus, and then some: a fact of SDL, not of the machine.
constexpr auto focus_click_guard = 50ms;

// openbox manages the test's display, with another application's window under the game's.
class WindowManagerE2eTest : public GameFixture, public ::testing::WithParamInterface<InputSource> {
protected:
    GameOptions game_options() const override { return game_under_test_options(); }

    void SetUp() override {
        XvfbFixture::SetUp();
        if (HasFatalFailure()) return;
        view_ = std::make_unique<DesktopView>(display_name());
        // Its settings and caches stay in a directory of the test's, away from the user's own.
        window_manager_ = std::make_unique<ChildProcess>(
            ProcessSpec{.argv = {"openbox", "--sm-disable"},
                        .set_env = {{"DISPLAY", display_name()},
                                    {"HOME", home_.path().string()},
                                    {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                    {"XDG_CACHE_HOME", (home_.path() / "cache").string()}}});
        ASSERT_TRUE(
            wait_until([&] { return view_->window_manager_running() || !window_manager_->running(); }, Deadline()) &&
            window_manager_->running())
            << "openbox never took the screen; its stderr:\n"
            << window_manager_->stderr_text();
        // openbox drops the map requests of its first few tens of milliseconds: asked again until it shows,
        // the window also tells that the window manager is ready for the game's.
        other_ = std::make_unique<OtherWindow>(*view_);
        ASSERT_TRUE(wait_until(
            [&] {
                if (other_->viewable()) return true;
                other_->show();
                return false;
            },
            Deadline(), 200ms))
            << "openbox never showed another window";
        GameFixture::SetUp();
        if (HasFatalFailure()) return;
        activate(game().window(), "the game's window");
    }

    void TearDown() override {
        GameFixture::TearDown();
        other_.reset();
        view_.reset();
        // Politely, so it takes its marks off the root window before the suite's next test.
        if (window_manager_) window_manager_->terminate();
        window_manager_.reset();
    }

    // What a click on a taskbar entry or Alt+Tab does: the window manager raises and focuses the window. Done
    // once the game has read the focus change, whichever window it went to.
    void activate(WindowId window, const std::string& what) {
        std::string problem;
        ASSERT_TRUE(run_tool(display_name(), {"xdotool", "windowactivate", "--sync", std::to_string(window)}, problem))
            << "activating " << what << ": " << problem;
        ASSERT_TRUE(wait_until([&] { return view_->focus_window() == window; }, Deadline()))
            << what << " never got the focus";
        ASSERT_TRUE(game().wait_until_caught_up())
            << "the game never answered once " << what << " had the focus: " << game().describe();
        // SDL drops a click that comes within 10 ms of its reading that its window got the focus
        // (X11_FOCUS_CLICK_TIMEOUT); that was read before the answer, so no click of the test comes that soon.
        sleep_for(focus_click_guard);
    }

    // Every frame read shows the same board as `fresh`, still a fresh game: frames over at least the span,
    // and a few of them however slowly the screen reads.
    void expect_board_stays(const Frame& fresh, Clock::duration span, const std::string& when) {
        constexpr int enough_frames = 4;
        const Deadline min_end(span);
        const Deadline max_end(game().options().patience);
        int frames_read = 0;
        while ((!min_end.expired() || frames_read < enough_frames) && !max_end.expired()) {
            const auto frame = game().grab_frame();
            if (frame && reads_clearly(*frame)) {
                ++frames_read;
                if (!is_fresh_game(*frame) || frame->board != fresh.board) {
                    ADD_FAILURE() << "no longer the fresh game " << when << ":\n"
                                  << to_text(frame->board) << "instead of\n"
                                  << to_text(fresh.board) << "time bar ends at " << time_bar_end(*frame) << " of "
                                  << frame->image.width() << ", background " << frame->background;
                    return;
                }
            }
            sleep_for(default_poll);
        }
        EXPECT_GE(frames_read, enough_frames) << "the board never read clearly " << when;
    }

    TempDir home_{"tessarix-desktop-home"};
    std::unique_ptr<DesktopView> view_;
    std::unique_ptr<ChildProcess> window_manager_;
    std::unique_ptr<OtherWindow> other_;
};

// The input is held while the focus moves away and let go of in the other window; back in the game, Space
// gives a fresh game, nothing clicks that the player did not click, and the next real click counts.
TEST_P(WindowManagerE2eTest, InputLetGoOfInAnotherWindowNeverClicks) {
    const InputSource held = GetParam();
    const Frame before = settled_frame();
    ASSERT_TRUE(is_running_board(before.board)) << to_text(before.board);
    const Cell target = cells_with(before.board, CellLook::Lit).front();
    ASSERT_TRUE(game().point_at(target)) << game().x().last_error();
    ASSERT_TRUE(game().press(held)) << game().x().last_error();
    ASSERT_TRUE(game().wait_for_frame([&](const Frame& f) {
        return look_of(f, target) == CellLook::Dark && is_running_board(f.board) && time_bar_end(f) < f.image.width();
    })) << "the held "
        << held << " never hit " << target << ": " << game().describe();

    activate(other_->id(), "the other window");
    ASSERT_TRUE(game().release(held)) << game().x().last_error();
    activate(game().window(), "the game's window again");

    ASSERT_TRUE(game().press(key_space)) << game().x().last_error();
    const auto fresh = game().wait_for_frame(is_fresh_game);
    if (!fresh) {
        game().release(key_space);
        sleep_for(500ms);  // for the message only: time for a click left pending to show
        FAIL() << "Space held gave no fresh game; after its release the board reads:\n"
               << to_text(settled_frame().board);
    }
    expect_board_stays(*fresh, 300ms, "while Space was held");
    ASSERT_TRUE(game().release(key_space)) << game().x().last_error();
    expect_board_stays(*fresh, 1s, "after Space was let go of");

    // And the input works again at once: its first press on a lit cell is a hit.
    const Cell next = cells_with(fresh->board, CellLook::Lit).front();
    EXPECT_TRUE(game().click_cell_until(
        next, held, [&](const Frame& f) { return look_of(f, next) == CellLook::Dark && is_running_board(f.board); }))
        << "the first press of the " << held << " back in the game did not hit " << next << ": " << game().describe();
}

INSTANTIATE_TEST_SUITE_P(HeldInputs, WindowManagerE2eTest, ::testing::Values(left_button, key_z), [](const auto& info) {
    return info.param.kind == InputSource::Kind::MouseButton ? std::string("LeftButton") : std::string("KeyZ");
});

// The French AZERTY layout, set before the game starts: keys count by where they are, not what they print.
class KeyboardLayoutE2eTest : public GameFixture {
protected:
    GameOptions game_options() const override { return game_under_test_options(); }

    void SetUp() override {
        XvfbFixture::SetUp();
        if (HasFatalFailure()) return;
        {
            const DesktopView us(display_name());
            us_z_ = us.key_printing(XK_z);
            us_w_ = us.key_printing(XK_w);
        }
        std::string problem;
        ASSERT_TRUE(run_tool(display_name(), {"setxkbmap", "fr"}, problem)) << problem;
        // The game and the harness's X connection both come after the change, so both see the new layout.
        GameFixture::SetUp();
    }

    unsigned us_z_ = 0;
    unsigned us_w_ = 0;
};

TEST_F(KeyboardLayoutE2eTest, TheKeyInThePlaceOfZClicksWhateverItPrints) {
    const DesktopView fr(display_name());
    ASSERT_NE(us_z_, 0u);
    ASSERT_NE(us_w_, 0u);
    // AZERTY swaps the two: the layout really is in force.
    ASSERT_EQ(fr.key_printing(XK_w), us_z_) << "the key printing w is not where Z is on a US keyboard";
    ASSERT_EQ(fr.key_printing(XK_z), us_w_) << "the key printing z is not where W is on a US keyboard";

    const Frame before = settled_frame();
    ASSERT_TRUE(is_running_board(before.board)) << to_text(before.board);
    const Cell target = cells_with(before.board, CellLook::Lit).front();

    ASSERT_TRUE(game().click_cell(target, InputSource::key(XK_z))) << game().x().last_error();
    sleep_for(game().options().click_hold);  // time for a click that must not come to show
    const Frame after_z = settled_frame();
    EXPECT_EQ(to_text(after_z.board), to_text(before.board)) << "the key printing z clicked";
    EXPECT_EQ(after_z.background, BackgroundLook::Plain) << "the key printing z clicked";

    EXPECT_TRUE(game().click_cell_until(
        target, InputSource::key(XK_w),
        [&](const Frame& f) { return look_of(f, target) == CellLook::Dark && is_running_board(f.board); }))
        << "the key printing w, in the place of Z, did not hit " << target;
}

}  // namespace
}  // namespace tessarix::e2e
