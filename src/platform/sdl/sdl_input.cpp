// Keys by physical position (scancodes), mouse buttons, pointer position. Auto-repeat changes nothing.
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
        default: break;
    }
}

}  // namespace tessarix
