// What only the Windows build under Wine shows: window messages the Win32 shell handles itself (a resize,
// Alt+F4), a hit's sound reaching the default audio endpoint, and start-up failures of its own (no audio
// endpoint, no OpenGL 3.3 core context) ending with status 101.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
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
    ASSERT_TRUE(game().click_cell_until(lit, InputSource::mouse_button(1), [&](const Frame& f) {
        return f.board[static_cast<std::size_t>(index_of(lit))] == CellLook::Dark;
    })) << "the hit on " << lit << " never showed: " << game().describe();

    // Wait for the sound to start, then for a second and a half more: longer than any clip.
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
    samples = samples_once(start + static_cast<std::size_t>(endpoint_rate * 3 / 2 * endpoint_channels));

    std::size_t last = start;
    float peak = 0.0f;
    for (std::size_t i = start; i < samples.size(); ++i) {
        ASSERT_TRUE(std::isfinite(samples[i]) && std::abs(samples[i]) <= 1.0f) << "sample " << i << ": " << samples[i];
        if (samples[i] != 0.0f) last = i;
        peak = std::max(peak, std::abs(samples[i]));
    }
    // The clips last 0.62 to 1.18 s; their quiet ends may round to silence early.
    const double seconds = static_cast<double>((last - start) / endpoint_channels) / endpoint_rate;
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
    ASSERT_EQ(game.wait_exit(Deadline(options.patience)), 101)
        << game.describe() << "\nstderr:\n" << game.stderr_text();

    // Besides the report, stderr may hold only the ALSA library's own complaints, made inside Wine.
    const std::string text = game.stderr_text();
    static const std::regex report(R"(thread 'main' panicked at [^\n]+:[0-9]+:[0-9]+:\n([^\n]*)\n)");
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

}  // namespace
}  // namespace tessarix::e2e
