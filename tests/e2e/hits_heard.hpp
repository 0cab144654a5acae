// Hits on lit cells of a fresh game, and their clips listened for on a recording of the sound server's output:
// what the sound server tests (PulseAudio, PipeWire) do to tell whether the game is heard.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"
#include "harness/raw_audio_recording.hpp"
#include "harness/wait.hpp"

namespace tessarix::e2e {

// Both servers run the tests' sinks at 48 kHz.
inline constexpr std::size_t recorded_rate = 48000;
// A clip is heard when 0.2 s of 10 ms windows in a row each reach -26 dBFS: the clips peak near -3 dBFS and
// stay loud for well over half a second, and a null sink plays exact zeros when nothing plays.
inline constexpr float sound_level = 0.05f;
inline constexpr std::size_t window_frames = recorded_rate / 100;
inline constexpr std::size_t sound_windows = 20;
// How much recorded audio after a hit shows on screen its clip must have started in.
inline constexpr std::size_t hearing_frames = 3 * recorded_rate;

inline bool heard_from(const RawAudioRecording& recording, std::size_t from) {
    std::size_t run = 0;
    for (std::size_t window = from; window + window_frames <= recording.frames(); window += window_frames) {
        run = recording.peak(window, window + window_frames) > sound_level ? run + 1 : 0;
        if (run == sound_windows) return true;
    }
    return false;
}

class HitsHeardFixture : public GameFixture {
protected:
    // A game nobody has hit yet, so that its 15 s clock is not running. Space is pressed only when the game
    // is not fresh already: a restart draws a new board, which must not come after the board a hit aims at.
    void fresh_game() {
        if (is_fresh_game(settled_frame())) return;
        ASSERT_TRUE(game().press_until(key_space, is_fresh_game))
            << "Space never gave a fresh game: " << game().describe();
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
};

}  // namespace tessarix::e2e
