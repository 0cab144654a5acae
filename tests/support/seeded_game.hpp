// Shared set-up for tests and benchmarks of the game: a seeded game over the built-in clips, and hand-made
// frames. The clips are loaded once per program and shared, so a test may make as many games as it likes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "audio/audio_layer.hpp"
#include "game/game_state.hpp"
#include "game/sound.hpp"
#include "platform/frame_input.hpp"
#include "platform/random.hpp"

namespace tessarix::testing {

inline InputSet inputs(std::initializer_list<GameInput> list) {
    InputSet set;
    for (GameInput input : list) set.add(input);
    return set;
}

inline FrameInput frame_with(InputSet held, InputSet released = {}, float dt = 1.0f / 60.0f) {
    FrameInput input;
    input.held = held;
    input.released = released;
    input.frame_duration = dt;
    input.window_width = 640.0f;
    input.window_height = 660.0f;
    return input;
}

// Stands where a device's mixer would: counts the plays of each clip and sounds none of them.
struct PlayCounter final : RemoteMixer {
    void add_clip(std::span<const std::uint8_t> bytes) override;
    void play(std::uint32_t clip_index, bool looping, float volume) override;
    std::vector<std::uint64_t> plays;  // by clip index
};

// The six built-in clips in a layer of their own, loaded on first use and kept for the rest of the program.
// Its mixing is handed over to a play counter.
struct SharedClips {
    AudioLayer& audio;
    const std::array<ClipHandle, sound_clip_count>& clips;
    const PlayCounter& counter;
};
[[nodiscard]] SharedClips shared_builtin_clips();

inline int count_cells(const Board& board, CellState state) {
    int count = 0;
    for (CellState cell : board) count += cell == state ? 1 : 0;
    return count;
}

inline CellPosition first_cell(const Board& board, CellState state) {
    for (std::uint64_t r = 0; r < board_rows; ++r)
        for (std::uint64_t c = 0; c < board_columns; ++c)
            if (board[cell_index(c, r)] == state) return {c, r};
    return {board_columns, board_rows};
}

// A game in its first frame, with a fixed seed, over the shared clips.
struct SeededGame {
    SeededGame(const SeededGame&) = delete;
    SeededGame& operator=(const SeededGame&) = delete;
    explicit SeededGame(std::uint64_t seed = 7);

    // One pass of the rules, as the frame body runs them (without drawing).
    void step(const FrameInput& input, CellPosition pointer) {
        check_releases(state, input);
        update_game(state, pointer, input);
    }

    // Plays this game asked for, of all clips or of one (index 0 for clip 1).
    [[nodiscard]] std::uint64_t plays_requested() const;
    [[nodiscard]] std::uint64_t plays_of(std::size_t clip) const;

    AudioLayer& audio;
    const PlayCounter& counter;
    std::vector<std::uint64_t> plays_before;
    Rng rng;
    GameState state;
};

}  // namespace tessarix::testing
