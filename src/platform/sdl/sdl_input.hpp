// Turns SDL's input events into the per-frame input state the game reads.
#pragma once

#include <SDL.h>

#include "platform/frame_input.hpp"

namespace tessarix {

// Held inputs persist; pressed and released are per frame (forget_frame_input clears them).
void apply_input_event(FrameInput& input, const SDL_Event& event);

}  // namespace tessarix
