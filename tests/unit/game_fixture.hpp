// Shared set-up for the game's unit tests: a seeded game over the built-in clips, and hand-made frames.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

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

inline std::array<ClipHandle, sound_clip_count> load_builtin_clips(AudioLayer& audio) {
    std::array<ClipHandle, sound_clip_count> clips{};
    const ClipBytes bytes = builtin_clip_bytes();
    for (std::size_t i = 0; i < sound_clip_count; ++i) clips[i] = load_clip(audio, bytes[i]).clip;
    return clips;
}

inline std::uint64_t plays_requested(const AudioLayer& audio) {
    std::uint64_t total = 0;
    for (const LoadedClip& clip : audio.clips) total += clip.plays_requested;
    return total;
}

inline int count_cells(const Board& board, CellState state) {
    int count = 0;
    for (CellState cell : board) count += cell == state ? 1 : 0;
    return count;
}

inline PointerCell first_cell(const Board& board, CellState state) {
    for (std::uint64_t r = 0; r < board_rows; ++r)
        for (std::uint64_t c = 0; c < board_columns; ++c)
            if (board[cell_index(c, r)] == state) return {c, r};
    return {board_columns, board_rows};
}

// A game in its first frame, with a fixed seed.
struct SeededGame {
    SeededGame(const SeededGame&) = delete;
    SeededGame& operator=(const SeededGame&) = delete;
    explicit SeededGame(std::uint64_t seed = 7) : rng(make_rng(seed)), state(create_game_state(rng, load_builtin_clips(audio))) {}

    // One pass of the rules, as the frame body runs them (without drawing).
    void step(const FrameInput& input, PointerCell pointer) {
        check_releases(state, input);
        update_game(state, pointer, input);
    }

    AudioLayer audio;
    Rng rng;
    GameState state;
};

}  // namespace tessarix::testing
