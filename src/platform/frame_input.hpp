// What a shell tells the game about one frame: inputs held and released, pointer, surface size, frame time.
#pragma once

#include <cstdint>

namespace tessarix {

// The only inputs the game listens to. Keys are physical positions (Z, X, Space on a US layout).
enum class GameInput : std::uint8_t { MouseLeft, MouseRight, KeyZ, KeyX, KeySpace };
inline constexpr int game_input_count = 5;

// A small set of GameInputs.
struct InputSet {
    std::uint8_t bits = 0;

    [[nodiscard]] constexpr bool has(GameInput input) const { return (bits >> static_cast<unsigned>(input)) & 1u; }
    constexpr void add(GameInput input) { bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(input)); }
    constexpr void remove(GameInput input) { bits &= static_cast<std::uint8_t>(~(1u << static_cast<unsigned>(input))); }
    [[nodiscard]] constexpr bool any() const { return bits != 0; }
};

struct FrameInput {
    InputSet held;           // went down and has not come up again
    InputSet pressed;        // went down since the previous frame
    InputSet released;       // came up since the previous frame
    float pointer_x = 0.0f;  // last reported pointer position, client pixels
    float pointer_y = 0.0f;
    float window_width = 1.0f;  // drawable size, never below 1
    float window_height = 1.0f;
    float frame_duration = 0.0f;  // seconds between the ends of the last two frames
};

// What a shell does with one input going down or up; a press of a held input (auto-repeat) and a release
// of an input not held change nothing.
constexpr void press_input(FrameInput& input, GameInput which) {
    if (input.held.has(which)) return;
    input.held.add(which);
    input.pressed.add(which);
}

constexpr void release_input(FrameInput& input, GameInput which) {
    if (!input.held.has(which)) return;
    input.held.remove(which);
    input.released.add(which);
}

// When the window loses the keyboard focus or the mouse capture, the ups of whatever is held go to another
// window: every held input is released here instead, and the next frame sees real releases.
constexpr void release_all_inputs(FrameInput& input) {
    for (int which = 0; which < game_input_count; ++which) release_input(input, static_cast<GameInput>(which));
}

// After each frame: the presses and releases seen in it are forgotten; what is held stays held.
constexpr void forget_frame_input(FrameInput& input) {
    input.pressed = {};
    input.released = {};
}

}  // namespace tessarix
