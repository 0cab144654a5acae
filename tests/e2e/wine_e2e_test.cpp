// What only the Windows build under Wine shows: window messages the Win32 shell handles itself (a resize,
// Alt+F4, the pointer's shape over the frame Wine draws, frames while the window is sized or dragged), a
// hit's sound reaching the default audio endpoint, and start-up failures of its own (no audio endpoint, no
// OpenGL 3.3 core context) ending with status 101, their report in a message box when there is no standard
// error.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/overlay_reader.hpp"
#include "harness/wine.hpp"

namespace tessarix::e2e {
namespace {

constexpr int endpoint_rate = 48000;  // the ALSA file device's format: float32 stereo at 48000 Hz
constexpr int endpoint_channels = 2;

// The samples written to the endpoint so far.
std::vector<float> read_samples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The index of the first sample that is not silence; the count when all are.
std::size_t first_sound(const std::vector<float>& samples) {
    const auto it = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
    return static_cast<std::size_t>(it - samples.begin());
}

// How long the frames from `start` on that are not silence would play: silence the endpoint puts in while the
// game's output comes late, on a busy machine, lengthens the recording but not the sound.
double sounding_seconds(const std::vector<float>& samples, std::size_t start) {
    std::size_t sounding = 0;
    for (std::size_t frame = start / endpoint_channels; frame < samples.size() / endpoint_channels; ++frame) {
        const auto first = samples.begin() + static_cast<std::ptrdiff_t>(frame * endpoint_channels);
        if (std::any_of(first, first + endpoint_channels, [](float s) { return s != 0.0f; })) ++sounding;
    }
    return static_cast<double>(sounding) / endpoint_rate;
}

class WineShellE2eTest : public GameFixture {
protected:
    GameOptions game_options() const override { return game_under_test_options(); }
};

// Without a window manager the test resizes the X window itself; Wine passes it on as WM_SIZE.
TEST_F(WineShellE2eTest, TheBoardFollowsTheWindowSize) {
    const Size sizes[] = {{480, 520}, {700, 500}, {640, 660}};
    for (const Size size : sizes) {
        ASSERT_TRUE(game().x().resize(game().window(), size)) << game().x().last_error();
        const auto frame = game().wait_for_frame([&](const Frame& f) {
            return f.image.width() == size.width && f.image.height() == size.height && is_running_board(f.board) &&
                   f.background == BackgroundLook::Plain;
        });
        EXPECT_TRUE(frame) << "no board laid out for " << size.width << " x " << size.height << ": "
                           << game().describe();
    }
}

// In a Wine virtual desktop Wine draws the window's frame itself, as Windows does, and the pointer's shape
// comes from the game's window procedure everywhere over it.
class WinePointerE2eTest : public XvfbFixture {};

// The client area inside a grab of the whole window: a frame of equal width on three sides, the caption on top.
Image client_area(const Image& window, Size client) {
    const int side = (window.width() - client.width) / 2;
    const int top = window.height() - client.height - side;
    Image inside(client.width, client.height);
    for (int y = 0; y < client.height; ++y)
        for (int x = 0; x < client.width; ++x)
            if (window.contains(side + x, top + y)) inside.set(x, y, window.at(side + x, top + y));
    return inside;
}

TEST_F(WinePointerE2eTest, HiddenOverTheClientAreaOnly) {
    GameOptions options = game_under_test_options();
    options.command = {"wine", "explorer", "/desktop=tessarix-pointer,1000x800", TESSARIX_WINDOWS_EXE};
    const TempDir dir("tessarix-wine-pointer");
    ChildProcess game(game_process_spec(options, display_name(), dir.path()));
    XSession x(display_name());
    // The X window holds the whole window, frame and caption included.
    const auto window = x.find_window("Tessarix", Deadline(options.patience));
    ASSERT_TRUE(window) << "no game window in the virtual desktop: " << game.describe() << "\nstderr:\n"
                        << game.stderr_text();
    const Size client{640, 660};
    const Size outer = x.client_size(*window).value_or(Size{});
    ASSERT_GT(outer.width, client.width) << "the window has no frame of Wine's";
    ASSERT_GT(outer.height, client.height) << "the window has no caption of Wine's";
    // The game has asked for the pointer to be hidden once its first frames show.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto image = x.grab(*window);
            return image && is_running_board(read_board(client_area(*image, client)));
        },
        Deadline(options.patience)))
        << "no board in the window";

    const Point over_board{outer.width / 2, outer.height / 2};
    const Point over_caption{outer.width / 4, (outer.height - client.height) / 2};
    const auto shows = [&](Point where, bool hidden) {
        return wait_until(
            [&] {
                x.move_pointer(*window, where);
                return x.cursor_hidden() == hidden;
            },
            Deadline());
    };
    EXPECT_TRUE(shows(over_board, true)) << "the system pointer shows over the board";
    EXPECT_TRUE(shows(over_caption, false)) << "no system pointer over the caption";
    EXPECT_TRUE(shows(over_board, true)) << "the system pointer shows over the board again";
}

// Dragging the window's border or its caption runs the system's modal loop inside the game's message
// dispatch (Wine runs its own in a virtual desktop, as Windows does): the frames must go on meanwhile, the
// board laid out at each new size and the clock running, before the button is let go.
class WineModalLoopE2eTest : public XvfbFixture {};

TEST_F(WineModalLoopE2eTest, FramesGoOnWhileTheWindowIsSizedOrDragged) {
    GameOptions options = game_under_test_options();
    options.command = {"wine", "explorer", "/desktop=tessarix-modal,1200x1000", TESSARIX_WINDOWS_EXE};
    const TempDir dir("tessarix-wine-modal");
    ChildProcess game(game_process_spec(options, display_name(), dir.path()));
    XSession x(display_name());
    const auto window = x.find_window("Tessarix", Deadline(options.patience));
    ASSERT_TRUE(window) << "no game window in the virtual desktop: " << game.describe() << "\nstderr:\n"
                        << game.stderr_text();
    const Size first_client{640, 660};
    const Size first_outer = x.client_size(*window).value_or(Size{});
    const int frame_width = first_outer.width - first_client.width;
    const int frame_height = first_outer.height - first_client.height;
    ASSERT_GT(frame_width, 0) << "the window has no frame of Wine's";
    ASSERT_GT(frame_height, frame_width) << "the window has no caption of Wine's";
    const auto client_now = [&] {
        const Size outer = x.client_size(*window).value_or(Size{});
        return Size{outer.width - frame_width, outer.height - frame_height};
    };
    const auto client_image = [&]() -> std::optional<Image> {
        const auto image = x.grab(*window);
        if (!image) return std::nullopt;
        return client_area(*image, client_now());
    };
    // The time bar's right end in the client area, when the board there is a game's at the client's size.
    const auto time_bar_end = [&]() -> std::optional<int> {
        const auto image = client_image();
        if (!image) return std::nullopt;
        const int board = std::min(image->width(), image->height());
        if (!is_running_board(read_board(*image, board))) return std::nullopt;
        return bar_end(*image, StripGeometry(board).time_row(), board);
    };
    ASSERT_TRUE(wait_until([&] { return time_bar_end().has_value(); }, Deadline(options.patience)))
        << "no board in the window";
    const InputSource left = InputSource::mouse_button(1);

    // The bottom-right corner, dragged out and held: a board laid out at the new size, its time bar full.
    const Size grown{first_client.width + 120, first_client.height + 140};  // room for the bars under the board
    ASSERT_TRUE(x.move_pointer(*window, {first_outer.width - 2, first_outer.height - 2})) << x.last_error();
    ASSERT_TRUE(x.press(left)) << x.last_error();
    for (int step = 1; step <= 4; ++step) {
        sleep_for(50ms);
        x.move_pointer(*window, {first_outer.width - 2 + 30 * step, first_outer.height - 2 + 35 * step});
    }
    const bool sized = wait_until(
        [&] {
            const Size client = client_now();
            const auto end = time_bar_end();
            const int board = std::min(client.width, client.height);
            return client == grown && end && *end >= board - board / 50;
        },
        Deadline(10s));
    const Size sized_to = client_now();
    x.release(left);
    ASSERT_TRUE(sized) << "no full board at " << grown.width << " x " << grown.height
                       << " while the border was held; the client area is " << sized_to.width << " x "
                       << sized_to.height;

    // A hit starts the clock; then the caption, dragged and held: the time bar keeps shrinking.
    const auto image = client_image();
    ASSERT_TRUE(image);
    const int board = std::min(image->width(), image->height());
    const auto lit = cells_with(read_board(*image, board), CellLook::Lit);
    ASSERT_FALSE(lit.empty());
    const Point target = BoardGeometry(board).centre(lit.front());
    const int side = frame_width / 2;
    ASSERT_TRUE(x.move_pointer(*window, {side + target.x, frame_height - side + target.y})) << x.last_error();
    x.press(left);
    sleep_for(options.click_hold);
    x.release(left);
    const auto full = time_bar_end();
    ASSERT_TRUE(full);
    ASSERT_TRUE(wait_until([&] { return time_bar_end().value_or(*full) < *full; }, Deadline()))
        << "the clock did not start with the hit";

    const Size outer = x.client_size(*window).value_or(Size{});
    const Point grip{outer.width / 2, (frame_height - side) / 2};
    ASSERT_TRUE(x.move_pointer(*window, grip)) << x.last_error();
    ASSERT_TRUE(x.press(left)) << x.last_error();
    sleep_for(50ms);
    x.move_pointer(*window, {grip.x + 40, grip.y + 30});
    // The drag is on once the window has followed the pointer, which is then where it was pressed again.
    const bool dragged = wait_until(
        [&] {
            const auto at = x.pointer_position(*window);
            return at && at->x == grip.x && at->y == grip.y;
        },
        Deadline());
    const auto held_at = time_bar_end();
    const bool ran_on =
        dragged && held_at && wait_until([&] { return time_bar_end().value_or(*held_at) < *held_at - 4; }, Deadline());
    x.release(left);
    EXPECT_TRUE(dragged) << "the window never followed the pointer that held its caption";
    EXPECT_TRUE(ran_on) << "the time bar stood still while the caption was held";
    EXPECT_TRUE(game.running()) << game.describe();
}

TEST_F(WineShellE2eTest, AltF4ExitsWithStatusZero) {
    expect_game_to_end();
    XSession& x = game().x();
    const InputSource alt = InputSource::key(XK_Alt_L);
    const InputSource f4 = InputSource::key(XK_F4);
    ASSERT_TRUE(x.press(alt) && x.press(f4)) << x.last_error();
    sleep_for(game().options().click_hold);
    x.release(f4);
    x.release(alt);
    EXPECT_EQ(game().wait_exit(), 0) << game().describe();
}

class WineAudioE2eTest : public GameFixture {
protected:
    WineAudioE2eTest() { write_alsa_config(alsa_config_, AlsaDefault::WriteFile, samples_file_); }

    GameOptions game_options() const override {
        return wine_game_options(TESSARIX_WINDOWS_EXE, TESSARIX_WINE_PREFIX, alsa_config_);
    }

    // The samples once at least `count` have been written, or what there is at the deadline.
    std::vector<float> samples_once(std::size_t count) {
        std::vector<float> samples;
        wait_until([&] { return (samples = read_samples(samples_file_)).size() >= count; }, Deadline());
        return samples;
    }

    TempDir dir_{"tessarix-wine-audio"};
    std::filesystem::path alsa_config_ = dir_.path() / "asound.conf";
    std::filesystem::path samples_file_ = dir_.path() / "endpoint.f32";
};

TEST_F(WineAudioE2eTest, AHitPlaysOneClipAtTheDefaultEndpoint) {
    // A tenth of a second of output: the endpoint is open and pulled, and nothing has sounded yet.
    const std::vector<float> before = samples_once(endpoint_rate / 10 * endpoint_channels);
    ASSERT_GE(before.size(), static_cast<std::size_t>(endpoint_rate / 10 * endpoint_channels))
        << "the audio endpoint is not being fed: " << game().describe();
    ASSERT_EQ(first_sound(before), before.size()) << "sound before any hit";

    const auto frame = game().grab_frame();
    ASSERT_TRUE(frame && is_running_board(frame->board)) << game().describe();
    const Cell lit = cells_with(frame->board, CellLook::Lit).front();
    ASSERT_TRUE(game().click_cell_until(
        lit, InputSource::mouse_button(1),
        [&](const Frame& f) { return f.board[static_cast<std::size_t>(index_of(lit))] == CellLook::Dark; }))
        << "the hit on " << lit << " never showed: " << game().describe();

    // Wait for the sound to start, then for three seconds more: longer than any clip, late output and all.
    std::size_t start = 0;
    std::vector<float> samples;
    ASSERT_TRUE(wait_until(
        [&] {
            samples = read_samples(samples_file_);
            start = first_sound(samples);
            return start < samples.size();
        },
        Deadline()))
        << "no sound reached the endpoint after the hit";
    samples = samples_once(start + static_cast<std::size_t>(endpoint_rate * 3 * endpoint_channels));

    float peak = 0.0f;
    for (std::size_t i = start; i < samples.size(); ++i) {
        ASSERT_TRUE(std::isfinite(samples[i]) && std::abs(samples[i]) <= 1.0f) << "sample " << i << ": " << samples[i];
        peak = std::max(peak, std::abs(samples[i]));
    }
    // The clips last 0.62 to 1.18 s; their quiet ends may round to silence early.
    const double seconds = sounding_seconds(samples, start);
    EXPECT_GT(seconds, 0.4) << "the sound was cut short";
    EXPECT_LT(seconds, 1.3) << "more than one clip's length of sound";
    EXPECT_GT(peak, 0.05f) << "barely audible";
}

struct WineStartupFailure {
    const char* name;
    AlsaDefault audio;
    std::map<std::string, std::string> set_env;
    std::vector<std::string> messages;  // the report's message starts with one of these
};

void PrintTo(const WineStartupFailure& failure, std::ostream* out) { *out << failure.name; }

const WineStartupFailure wine_startup_failures[] = {
    {"NoAudioEndpoint", AlsaDefault::Missing, {}, {"Cannot open the audio output: "}},
    // Which refusal Wine passes on from the X server is Wine's choice; any of the context messages will do.
    {"NoGl33CoreContext",
     AlsaDefault::Discard,
     {{"MESA_GL_VERSION_OVERRIDE", "3.2"}},
     {"WGL: Driver does not support OpenGL version 3.3", "WGL: Driver does not support the requested OpenGL profile",
      "WGL: Failed to create OpenGL context"}},
};

class WineStartupFailureE2eTest : public XvfbFixture, public ::testing::WithParamInterface<WineStartupFailure> {};

TEST_P(WineStartupFailureE2eTest, EndsWithStatus101AndOneReport) {
    const WineStartupFailure& failure = GetParam();
    const TempDir dir("tessarix-wine-failure");
    write_alsa_config(dir.path() / "asound.conf", failure.audio);
    GameOptions options = wine_game_options(TESSARIX_WINDOWS_EXE, TESSARIX_WINE_PREFIX, dir.path() / "asound.conf");
    for (const auto& [name, value] : failure.set_env) options.set_env[name] = value;
    ChildProcess game(game_process_spec(options, display_name(), dir.path()));
    ASSERT_EQ(game.wait_exit(Deadline(options.patience)), 101) << game.describe() << "\nstderr:\n"
                                                               << game.stderr_text();

    // Besides the report, stderr may hold only the ALSA library's own complaints, made inside Wine.
    const std::string text = game.stderr_text();
    static const std::regex report(R"(Tessarix: fatal error in thread "main" at [^\n]+:[0-9]+:[0-9]+: ([^\n]*)\n)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, report)) << "no report on stderr:\n" << text;
    const std::string message = found[1].str();
    EXPECT_TRUE(std::any_of(failure.messages.begin(), failure.messages.end(),
                            [&](const std::string& start) { return message.starts_with(start); }))
        << "message: " << message;
    std::string rest = found.prefix().str() + found.suffix().str();
    rest = std::regex_replace(rest, std::regex(R"(ALSA lib [^\n]*\n)"), "");
    EXPECT_EQ(rest, "") << "stderr holds more than one report:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Causes, WineStartupFailureE2eTest, ::testing::ValuesIn(wine_startup_failures),
                         [](const auto& info) { return std::string(info.param.name); });

// What the Windows helper report_box_reader.exe, built beside the unit tests, reads of the box.
struct ReportBox {
    WindowId window = 0;  // the X window Wine made for it
    std::string text;
};

// The box of the Wine session in `prefix`, read by the helper from inside that session; nothing while there
// is none.
std::optional<ReportBox> read_report_box(const GameOptions& game, const std::string& display,
                                         const std::filesystem::path& runtime_dir) {
    const auto reader = std::filesystem::path(TESSARIX_WINDOWS_UNIT_TESTS).parent_path() / "report_box_reader.exe";
    GameOptions options = game;
    options.command = {"wine", reader.string()};
    ChildProcess helper(game_process_spec(options, display, runtime_dir));
    if (helper.wait_exit(Deadline(options.patience)) != 0) return std::nullopt;
    const std::string out = helper.stdout_text();
    const auto line_end = out.find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    return ReportBox{std::stoul(out.substr(0, line_end), nullptr, 16), out.substr(line_end + 1)};
}

// Started from Explorer, a GUI program has no standard error: the report then shows in a message box, and
// the program ends with 101 once the player has dismissed it.
class WineReportBoxE2eTest : public XvfbFixture {};

TEST_F(WineReportBoxE2eTest, WithoutStandardErrorTheReportShowsInAMessageBox) {
    const TempDir dir("tessarix-wine-box");
    write_alsa_config(dir.path() / "asound.conf", AlsaDefault::Missing);
    const GameOptions options =
        wine_game_options(TESSARIX_WINDOWS_EXE, TESSARIX_WINE_PREFIX, dir.path() / "asound.conf");
    ProcessSpec spec = game_process_spec(options, display_name(), dir.path());
    // The shell closes the standard error the harness gave it, then becomes wine.
    spec.argv.insert(spec.argv.begin(), {"sh", "-c", "exec \"$@\" 2>&-", "sh"});
    ChildProcess game(spec);

    std::optional<ReportBox> box;
    wait_until([&] { return (box = read_report_box(options, display_name(), dir.path())) || !game.running(); },
               Deadline(options.patience));
    ASSERT_TRUE(box) << "no message box; " << game.describe() << " ended with "
                     << game.wait_exit(Deadline(0s)).value_or(-1);
    static const std::regex report(
        R"(Tessarix: fatal error in thread "main" at [^\n]+:[0-9]+:[0-9]+: Cannot open the audio output: [^\n]+\n)");
    EXPECT_TRUE(std::regex_match(box->text, report)) << "the box reads:\n" << box->text;

    // On screen, through X11, as the player sees it; the program waits for the player meanwhile.
    XSession x(display_name());
    EXPECT_EQ(x.window_title(box->window), "Tessarix");
    EXPECT_TRUE(x.grab(box->window)) << "the box is not on screen";
    EXPECT_TRUE(game.running()) << "the program ended with its report still up";

    ASSERT_TRUE(x.focus(box->window)) << x.last_error();
    const InputSource enter = InputSource::key(XK_Return);
    ASSERT_TRUE(x.press(enter)) << x.last_error();
    sleep_for(options.click_hold);
    x.release(enter);
    EXPECT_EQ(game.wait_exit(Deadline(options.patience)), 101) << "after the box was dismissed";
}

// The Windows build's unit tests (tests/win32), cross-built with the game, run here under Wine. They need no
// display: the window procedure's input translation and the audio device are tested on their own.
TEST(WindowsUnitTests, PassUnderWine) {
    ASSERT_TRUE(std::filesystem::is_regular_file(TESSARIX_WINDOWS_UNIT_TESTS))
        << "no Windows unit tests at " << TESSARIX_WINDOWS_UNIT_TESTS << ": build the windows preset first";
    const TempDir dir("tessarix-wine-unit");
    write_alsa_config(dir.path() / "asound.conf", AlsaDefault::Discard);
    const GameOptions options =
        wine_game_options(TESSARIX_WINDOWS_UNIT_TESTS, TESSARIX_WINE_PREFIX, dir.path() / "asound.conf");
    ChildProcess tests(game_process_spec(options, std::nullopt, dir.path()));
    EXPECT_EQ(tests.wait_exit(Deadline(300s)), 0) << tests.describe() << "\nstdout:\n"
                                                  << tests.stdout_text() << "\nstderr:\n"
                                                  << tests.stderr_text();
}

// Wine makes no top-level window without a display: the unit tests that need one run again on this Xvfb.
class WindowsUnitTestsOnDisplay : public XvfbFixture {};

TEST_F(WindowsUnitTestsOnDisplay, WindowTestsPassUnderWine) {
    const TempDir dir("tessarix-wine-unit-display");
    write_alsa_config(dir.path() / "asound.conf", AlsaDefault::Discard);
    GameOptions options =
        wine_game_options(TESSARIX_WINDOWS_UNIT_TESTS, TESSARIX_WINE_PREFIX, dir.path() / "asound.conf");
    options.command.push_back("--gtest_filter=InputMethodTest.*");
    ChildProcess tests(game_process_spec(options, display_name(), dir.path()));
    EXPECT_EQ(tests.wait_exit(Deadline(120s)), 0) << tests.describe() << "\nstdout:\n"
                                                  << tests.stdout_text() << "\nstderr:\n"
                                                  << tests.stderr_text();
    const std::string out = tests.stdout_text();
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << "skipped on a display:\n" << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << "not one test passed:\n" << out;
}

}  // namespace
}  // namespace tessarix::e2e
