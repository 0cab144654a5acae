// The Windows build's sound coming back under Wine: Wine plays through PulseAudio whenever a server answers,
// so stopping a private server invalidates the game's WASAPI stream and leaves no endpoint to activate until
// it is started again. The game plays on meanwhile, and hits are heard once the server is back.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <memory>

#include "harness/game_fixture.hpp"
#include "harness/overlay_reader.hpp"
#include "harness/pulse_server.hpp"
#include "harness/wine.hpp"

namespace tessarix::e2e {
namespace {

// A clip is heard when 0.2 s of 10 ms windows in a row each reach -26 dBFS: the clips peak near -3 dBFS and
// stay loud for well over half a second, and the sink plays exact zeros when nothing plays.
constexpr float sound_level = 0.05f;
constexpr std::size_t window_frames = pulse_sample_rate / 100;
constexpr std::size_t sound_windows = 20;
// How much recorded audio after a hit shows on screen its clip must have started in: Wine's PulseAudio
// stream buffers more than the native one.
constexpr std::size_t hearing_frames = 3 * pulse_sample_rate;

bool heard_from(const MonitorRecording& recording, std::size_t from) {
    std::size_t run = 0;
    for (std::size_t window = from; window + window_frames <= recording.frames(); window += window_frames) {
        run = recording.peak(window, window + window_frames) > sound_level ? run + 1 : 0;
        if (run == sound_windows) return true;
    }
    return false;
}

class WinePulseE2eTest : public GameFixture {
protected:
    void SetUp() override {
        // Without ALSA devices nothing but PulseAudio can serve: a Wine that passed it over fails at start-up.
        write_alsa_config(alsa_config_, AlsaDefault::Missing);
        try {
            pulse_ = std::make_unique<PulseServer>();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        GameFixture::SetUp();
    }

    void TearDown() override {
        GameFixture::TearDown();
        if (HasFailure() && pulse_) std::cout << "pulseaudio's log:\n" << pulse_->log_text() << '\n';
        pulse_.reset();
    }

    GameOptions game_options() const override {
        GameOptions options = wine_game_options(TESSARIX_WINDOWS_EXE, TESSARIX_WINE_PREFIX, alsa_config_);
        for (const auto& [name, value] : pulse_->client_env()) options.set_env[name] = value;
        return options;
    }

    PulseServer& pulse() { return *pulse_; }

    // A game nobody has hit yet, so that its 15 s clock is not running out under a slow Wine. Space is
    // pressed only when the game is not fresh already: a restart draws a new board, which must not come after
    // the board a hit aims at.
    void fresh_game() {
        const auto is_fresh = [](const Frame& f) {
            const int board_size = BoardGeometry::of_window(f.image.width(), f.image.height()).board_size();
            return is_running_board(f.board) && f.background == BackgroundLook::Plain &&
                   bar_end(f.image, StripGeometry(board_size).time_row(), board_size) == f.image.width();
        };
        if (is_fresh(settled_frame())) return;
        ASSERT_TRUE(game().press_until(InputSource::key(XK_space), is_fresh))
            << "Space never gave a fresh game: " << game().describe();
    }

    // Hits a lit cell of a fresh game and waits until the board shows the hit.
    void hit() {
        fresh_game();
        ASSERT_FALSE(HasFatalFailure());
        const Frame before = settled_frame();
        ASSERT_TRUE(is_running_board(before.board)) << to_text(before.board);
        const Cell target = cells_with(before.board, CellLook::Lit).front();
        const auto shown = game().click_cell_until(target, InputSource::mouse_button(1), [&](const Frame& f) {
            return f.board[static_cast<std::size_t>(index_of(target))] == CellLook::Dark && is_running_board(f.board);
        });
        ASSERT_TRUE(shown) << "hitting lit " << target << " showed nothing: " << game().describe();
    }

    bool hit_is_heard(MonitorRecording& recording) {
        recording.read_new();
        const std::size_t pressed = recording.frames();
        hit();
        if (HasFatalFailure()) return false;
        recording.read_new();
        const std::size_t listen_until = recording.frames() + hearing_frames;
        wait_until(
            [&] {
                recording.read_new();
                return heard_from(recording, pressed) || recording.frames() >= listen_until || !recording.running();
            },
            Deadline(game().options().patience));
        return heard_from(recording, pressed);
    }

    TempDir dir_{"tessarix-wine-pulse"};
    std::filesystem::path alsa_config_ = dir_.path() / "asound.conf";

private:
    std::unique_ptr<PulseServer> pulse_;
};

TEST_F(WinePulseE2eTest, SoundComesBackAfterTheSoundServerRestarts) {
    {
        MonitorRecording recording(pulse());
        ASSERT_TRUE(hit_is_heard(recording))
            << "the first hit was not heard on the sink; parec: " << recording.describe();
    }

    pulse().stop();
    // With the server away the game goes on: hits show on the board.
    for (int hits_while_away = 0; hits_while_away < 2; ++hits_while_away) {
        hit();
        ASSERT_FALSE(HasFatalFailure()) << "after " << hits_while_away << " hits with the sound server away";
    }

    pulse().start();
    MonitorRecording recording(pulse());
    // The game looks for an endpoint once a second; a hit or two may come before it has found one.
    const Deadline back(20s);
    int hits_after = 0;
    bool heard = false;
    while (!heard && !back.expired()) {
        heard = hit_is_heard(recording);
        ASSERT_FALSE(HasFatalFailure());
        ++hits_after;
    }
    EXPECT_TRUE(heard) << hits_after << " hits in the 20 s after the sound server came back were not heard; parec: "
                       << recording.describe();

    ASSERT_TRUE(game().request_close());
    EXPECT_EQ(game().wait_exit(), 0) << game().describe();
    expect_game_to_end();
}

}  // namespace
}  // namespace tessarix::e2e
