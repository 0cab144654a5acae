// Keys by physical position (scancodes), mouse buttons, pointer position. Auto-repeat changes nothing;
// losing the focus lets go of everything held.
#include "platform/sdl/sdl_input.hpp"

#include <optional>

namespace tessarix {

namespace {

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

void move_pointer(FrameInput& input, Sint32 x, Sint32 y) {
    input.pointer_x = static_cast<float>(x);
    input.pointer_y = static_cast<float>(y);
}

}  // namespace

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
