// Keys by physical position (scancodes), mouse buttons, pointer position. Auto-repeat changes nothing;
// losing the focus lets go of everything held.
#include "shell/sdl/sdl_input.hpp"

#include <optional>

namespace tessarix {

namespace {

// Other keys give an empty result, which apply_input_event skips, so they leave the input state
// untouched.
std::optional<GameInput> key_input(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_Z: return GameInput::KeyZ;
        case SDL_SCANCODE_X: return GameInput::KeyX;
        case SDL_SCANCODE_SPACE: return GameInput::KeySpace;
        default: return std::nullopt;
    }
}

std::optional<GameInput> button_input(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return GameInput::MouseLeft;
        case SDL_BUTTON_RIGHT: return GameInput::MouseRight;
        default: return std::nullopt;
    }
}

// SDL's window coordinates are stored as they come, with no scaling.
void move_pointer(FrameInput& input, Sint32 x, Sint32 y) {
    input.pointer_x = static_cast<float>(x);
    input.pointer_y = static_cast<float>(y);
}

struct GameButton {
    GameInput input;
    Uint32 mask;
};
// Pairs the buttons of button_input with their bits in SDL's state masks; a button added to one
// belongs in the other too.
constexpr GameButton game_buttons[] = {{GameInput::MouseLeft, SDL_BUTTON_LMASK},
                                       {GameInput::MouseRight, SDL_BUTTON_RMASK}};

}  // namespace

bool buttons_may_be_stale(const FrameInput& input, const StaleButtons& buttons, Uint32 sdl_buttons) {
    // A marked button needs a look every frame, even once SDL shows it up, because only
    // follow_stale_buttons clears the mark.
    if (buttons.stale != 0) return true;
    for (const GameButton& button : game_buttons) {
        // Only down to SDL but not held here counts; the reverse does not.
        if ((sdl_buttons & button.mask) != 0 && !input.held.has(button.input)) return true;
    }
    return false;
}

void follow_stale_buttons(FrameInput& input, StaleButtons& buttons, Uint32 sdl_buttons, Uint32 real_buttons) {
    for (const GameButton& button : game_buttons) {
        const Uint32 mask = button.mask;
        const bool real = (real_buttons & mask) != 0;
        if ((sdl_buttons & mask) == 0) {
            // No release here: the up that SDL saw reaches the game through apply_input_event.
            buttons.stale &= ~mask;
        } else if ((buttons.stale & mask) == 0) {
            // SDL and the game agree, so this is an ordinary press and real_down stays clear.
            if (input.held.has(button.input)) continue;
            // Marking presses nothing, even if the button is really down.
            buttons.stale |= mask;
        } else if (real && (buttons.real_down & mask) == 0) {
            press_input(input, button.input);
        } else if (!real && (buttons.real_down & mask) != 0) {
            release_input(input, button.input);
        }
        // Updated after the branches, which compare against the previous look. Left held through a
        // focus loss: SDL 1, real 1 sets stale and real_down to 1 without a press; real 0 then
        // clears real_down, and the next real 1 presses.
        buttons.real_down = real && (buttons.stale & mask) != 0 ? buttons.real_down | mask : buttons.real_down & ~mask;
    }
}

void apply_input_event(FrameInput& input, const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.repeat) break;
            if (auto which = key_input(event.key.keysym.scancode)) press_input(input, *which);
            break;
        case SDL_KEYUP:
            if (auto which = key_input(event.key.keysym.scancode)) release_input(input, *which);
            break;
        case SDL_MOUSEBUTTONDOWN:
            // The event's own position is taken first, so the press lands where the click happened
            // even if no motion event came before it.
            move_pointer(input, event.button.x, event.button.y);
            if (auto which = button_input(event.button.button)) press_input(input, *which);
            break;
        case SDL_MOUSEBUTTONUP:
            move_pointer(input, event.button.x, event.button.y);
            if (auto which = button_input(event.button.button)) release_input(input, *which);
            break;
        case SDL_MOUSEMOTION: move_pointer(input, event.motion.x, event.motion.y); break;
        case SDL_WINDOWEVENT:
            // With the focus gone, a window manager may hand the ups to another window, and SDL would never
            // report them: an input left held clicks at the next release of any other. An up that does come
            // late finds nothing held.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) release_all_inputs(input);
            break;
        default: break;
    }
}

}  // namespace tessarix
