// The rules of a game: start, clock and meter, clicks, hits and misses.
#include "game/game_state.hpp"

#include <algorithm>

#include "game/numeric.hpp"
#include "game/sound.hpp"

namespace tessarix {

namespace {

// The meter falls by a tenth per second: dt / 10, which is not always the same float as dt * 0.1f.
constexpr float meter_fall_divisor = 10.0f;
constexpr int lit_cells = 3;

bool any_click_held(const FrameInput& input) {
    return input.held.has(GameInput::MouseLeft) || input.held.has(GameInput::MouseRight) ||
           input.held.has(GameInput::KeyZ) || input.held.has(GameInput::KeyX);
}

void light_random_cell(GameState& state) {
    const CellPosition cell = random_unlit_cell(state.board, *state.rng);
    state.board[cell_index(cell.column, cell.row)] = CellState::Lit;
}

}  // namespace

GameState create_game_state(Rng& rng, const std::array<ClipHandle, sound_clip_count>& clips) {
    GameState state;
    state.rng = &rng;
    state.clips = clips;
    start_new_game(state);
    return state;
}

CellPosition random_unlit_cell(const Board& board, Rng& rng) {
    for (;;) {
        const std::uint64_t column = uniform_below(rng, board_columns);
        const std::uint64_t row = uniform_below(rng, board_rows);
        if (board[cell_index(column, row)] != CellState::Lit) return {column, row};
    }
}

void start_new_game(GameState& state) {
    state.score = 0;
    state.game_over = false;
    state.time_left = round_seconds;
    state.combo = 0.0f;
    state.board.fill(CellState::Dark);
    for (int i = 0; i < lit_cells; ++i) light_random_cell(state);
}

void check_releases(GameState& state, const FrameInput& input) {
    if (input.released.any()) state.input_latch = false;
}

void update_game(GameState& state, CellPosition pointer, const FrameInput& input) {
    if (!state.game_over) {
        state.combo = std::clamp(state.combo - input.frame_duration / meter_fall_divisor, 0.0f, 1.0f);
        // The clock waits for the first hit of a game.
        if (state.score > 0) state.time_left -= input.frame_duration;
    }
    if (state.time_left <= 0.0f) state.game_over = true;

    if (!state.input_latch && input.held.has(GameInput::KeySpace)) {
        state.input_latch = true;
        start_new_game(state);
    }
    if (!state.game_over && !state.input_latch && any_click_held(input)) {
        state.input_latch = true;
        handle_click(state, pointer);
    }
}

std::uint64_t hit_points(float combo) { return saturating_cast<std::uint64_t>(5.0f * combo) + 1; }

float combo_after_hit(float combo) { return std::clamp(combo + 0.05f * (4.0f / (combo + 2.0f) - 1.0f), 0.0f, 1.0f); }

void handle_click(GameState& state, CellPosition pointer) {
    if (pointer.column >= board_columns || pointer.row >= board_rows) return;
    CellState& cell = state.board[cell_index(pointer.column, pointer.row)];
    if (cell == CellState::Lit) {
        play_random_clip(*state.rng, state.clips);
        // The clicked cell is still lit here, so the light always moves elsewhere.
        light_random_cell(state);
        state.score += hit_points(state.combo);
        state.combo = combo_after_hit(state.combo);
        cell = CellState::Dark;
    } else {
        cell = CellState::Wrong;
        state.game_over = true;
    }
}

}  // namespace tessarix
