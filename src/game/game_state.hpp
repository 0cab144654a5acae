// The game's one mutable record and the rules that change it: new game, clock, combo meter, clicks.
#pragma once

#include <array>
#include <cstdint>

#include "audio/audio_layer.hpp"
#include "game/board.hpp"
#include "game/sound.hpp"
#include "platform/frame_input.hpp"
#include "platform/random.hpp"

namespace tessarix {

inline constexpr float round_seconds = 15.0f;

struct GameState {
    Rng* rng = nullptr;                                // the game thread's generator, owned by the game task
    std::array<ClipHandle, sound_clip_count> clips{};  // index 0 holds clip 1
    bool input_latch = false;                          // the inputs held now were used up by a click or a new game
    bool game_over = false;
    Board board{};
    float combo = 0.0f;  // the combo meter, 0 to 1
    float time_left = round_seconds;
    float aspect_x = 1.0f;  // rewritten by compute_layout every frame
    float aspect_y = 1.0f;
    std::uint64_t score = 0;
};

// A board cell by column and row, both counted from the top left. For the cell under the pointer, 4 or more
// in either means the pointer is over no cell.
struct CellPosition {
    std::uint64_t column = 0;
    std::uint64_t row = 0;
};

// A fresh record for the first game, the three lit cells drawn from `rng`.
[[nodiscard]] GameState create_game_state(Rng& rng, const std::array<ClipHandle, sound_clip_count>& clips);

// A uniformly random cell that is not lit: column, then row, redrawing both until the cell qualifies.
[[nodiscard]] CellPosition random_unlit_cell(const Board& board, Rng& rng);

void start_new_game(GameState& state);
void check_releases(GameState& state, const FrameInput& input);
void update_game(GameState& state, CellPosition pointer, const FrameInput& input);
void handle_click(GameState& state, CellPosition pointer);

// Points for a hit and the meter after it, both from the meter as it was before the hit.
[[nodiscard]] std::uint64_t hit_points(float combo);
[[nodiscard]] float combo_after_hit(float combo);

}  // namespace tessarix
