// Turns SDL's input events into the per-frame input state the game reads.
#pragma once

#include <SDL.h>

#include "platform/frame_input.hpp"

namespace tessarix {

// Held inputs persist; pressed and released are per frame (forget_frame_input clears them).
void apply_input_event(FrameInput& input, const SDL_Event& event);

// SDL ignores a press of a button it believes is down. When the focus went away mid-press and the button
// came up over another window, SDL keeps believing so until it sees that button come up, and the player's
// next press of it would be lost. Until then the game reads such a button from the pointer's real state.
struct StaleButtons {
    Uint32 stale = 0;      // SDL_BUTTON masks: down to SDL, let go of by the game
    Uint32 real_down = 0;  // of those, the ones really down at the last look
};

// Whether SDL's buttons (SDL_GetMouseState) disagree with the game's, so that the real state is needed.
[[nodiscard]] bool buttons_may_be_stale(const FrameInput& input, const StaleButtons& buttons, Uint32 sdl_buttons);

// With SDL's buttons and the real ones (SDL_GetGlobalMouseState): a stale button going down is a press, and
// coming up a release; one that was still down when it went stale must come up first. A button SDL has
// seen come up is SDL's own again.
void follow_stale_buttons(FrameInput& input, StaleButtons& buttons, Uint32 sdl_buttons, Uint32 real_buttons);

}  // namespace tessarix
