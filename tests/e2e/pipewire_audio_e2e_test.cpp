// The game on PipeWire through SDL's own PipeWire driver, as a player whose SDL picks it gets it: hits heard on
// a private PipeWire's sink, PipeWire and its session manager restarting under the game, the game playing on
// meanwhile, and hits heard again once a new sink is there. SDL's PipeWire driver reports nothing when its
// server goes away: its stream only stops asking for sound.
#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"
#include "harness/overlay_reader.hpp"
#include "harness/pipewire_server.hpp"
#include "harness/raw_audio_recording.hpp"

namespace tessarix::e2e {
namespace {

// A clip is heard when 0.2 s of 10 ms windows in a row each reach -26 dBFS: the clips peak near -3 dBFS and
// stay loud for well over half a second, and the null sink plays exact zeros when nothing plays.
constexpr float sound_level = 0.05f;
constexpr std::size_t window_frames = pipewire_sample_rate / 100;
constexpr std::size_t sound_windows = 20;
// How much recorded audio after a hit shows on screen its clip must have started in.
constexpr std::size_t hearing_frames = 3 * pipewire_sample_rate;

bool heard_from(const RawAudioRecording& recording, std::size_t from) {
    std::size_t run = 0;
    for (std::size_t window = from; window + window_frames <= recording.frames(); window += window_frames) {
        run = recording.peak(window, window + window_frames) > sound_level ? run + 1 : 0;
        if (run == sound_windows) return true;
    }
    return false;
}

class PipeWireAudioE2eTest : public GameFixture {
protected:
    void SetUp() override {
        try {
            pipewire_ = std::make_unique<PipeWireServer>();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        GameFixture::SetUp();
    }

    void TearDown() override {
        GameFixture::TearDown();
        if (HasFailure() && pipewire_) std::cout << "PipeWire's log:\n" << pipewire_->log_text() << '\n';
        pipewire_.reset();
    }

    GameOptions game_options() const override {
        GameOptions options = game_under_test_options();
        options.set_env["SDL_AUDIODRIVER"] = "pipewire";
        for (const auto& [name, value] : pipewire_->client_env()) options.set_env[name] = value;
        options.unset_env.push_back("PIPEWIRE_REMOTE");
        return options;
    }

    PipeWireServer& pipewire() { return *pipewire_; }

    // A recording of the sink that has begun: the recorder's stream is linked to the sink once it records.
    std::unique_ptr<RawAudioRecording> record_sink() {
        auto recording = std::make_unique<RawAudioRecording>(pipewire().sink_recorder(), pipewire_channel_count);
        const bool recording_started = wait_until(
            [&] {
                recording->read_new();
                return recording->frames() > 0 || !recording->running();
            },
            Deadline());
        EXPECT_TRUE(recording_started && recording->running())
            << "pw-record recorded nothing of the sink: " << recording->describe();
        return recording;
    }

    // A game nobody has hit yet, so that its 15 s clock is not running. Space is pressed only when the game
    // is not fresh already: a restart draws a new board, which must not come after the board a hit aims at.
    void fresh_game() {
        const auto is_fresh = [](const Frame& f) {
            const int board_size = BoardGeometry::of_window(f.image.width(), f.image.height()).board_size();
            return is_running_board(f.board) && f.background == BackgroundLook::Plain &&
                   bar_end(f.image, StripGeometry(board_size).time_row(), board_size) == f.image.width();
        };
        if (is_fresh(settled_frame())) return;
        ASSERT_TRUE(game().press_until(key_space, is_fresh)) << "Space never gave a fresh game: " << game().describe();
    }

    // Hits a lit cell of a fresh game and waits until the board shows the hit: the cell dark, three others lit.
    void hit() {
        fresh_game();
        ASSERT_FALSE(HasFatalFailure());
        const Frame before = settled_frame();
        ASSERT_TRUE(is_running_board(before.board)) << to_text(before.board);
        const Cell target = cells_with(before.board, CellLook::Lit).front();
        const auto shown = game().click_cell_until(target, left_button, [&](const Frame& f) {
            return f.board[static_cast<std::size_t>(index_of(target))] == CellLook::Dark && is_running_board(f.board);
        });
        ASSERT_TRUE(shown) << "hitting lit " << target << " showed nothing: " << game().describe();
    }

    // Hits a cell and listens on the recording for its clip.
    bool hit_is_heard(RawAudioRecording& recording) {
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

private:
    std::unique_ptr<PipeWireServer> pipewire_;
};

TEST_F(PipeWireAudioE2eTest, SoundComesBackAfterPipeWireRestarts) {
    {
        const auto recording = record_sink();
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(hit_is_heard(*recording))
            << "the first hit was not heard on the sink; pw-record: " << recording->describe();
    }

    pipewire().stop();
    // With PipeWire away the game goes on: hits show on the board, a second and a half's worth of them.
    const Deadline away(1500ms);
    int hits_while_away = 0;
    while (!away.expired() || hits_while_away < 2) {
        hit();
        ASSERT_FALSE(HasFatalFailure()) << "after " << hits_while_away << " hits with PipeWire away";
        ++hits_while_away;
    }

    try {
        pipewire().start();
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    const auto recording = record_sink();
    ASSERT_FALSE(HasFailure());
    // The game counts an output that has stopped asking for sound for two seconds as lost, and then looks for
    // one about once a second; a hit or two may come before it has found the new sink.
    const Deadline back(20s);
    int hits_after = 0;
    bool heard = false;
    while (!heard && !back.expired()) {
        heard = hit_is_heard(*recording);
        ASSERT_FALSE(HasFatalFailure());
        ++hits_after;
    }
    EXPECT_TRUE(heard) << hits_after << " hits in the 20 s after PipeWire came back were not heard in "
                       << recording->frames() / pipewire_sample_rate
                       << " s recorded; pw-record: " << recording->describe();

    ASSERT_TRUE(game().request_close());
    EXPECT_EQ(game().wait_exit(), 0) << game().describe();
    expect_game_to_end();
}

}  // namespace
}  // namespace tessarix::e2e
