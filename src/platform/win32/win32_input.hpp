// Turns the window's input messages into the per-frame input state the game reads.
#pragma once

#include <windows.h>

#include "platform/frame_input.hpp"

namespace tessarix {

// Keys by physical position (the scan code), the left and right buttons, the pointer in client pixels.
// Held inputs persist; pressed and released are per frame (forget_frame_input clears them). Other
// messages change nothing.
void apply_input_message(FrameInput& input, UINT message, WPARAM wparam, LPARAM lparam);

// Losing the keyboard focus releases the held keys: their key-up messages go to another window.
void release_held_keys(FrameInput& input);

// Whether a mouse button the game listens to is held: the window keeps the mouse captured meanwhile.
[[nodiscard]] bool any_button_held(const FrameInput& input);


}  // namespace tessarix
