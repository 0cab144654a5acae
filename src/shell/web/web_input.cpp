// The browser's input events applied to the frame's input state.
#include "shell/web/web_input.hpp"

#include <cstddef>

namespace tessarix {

namespace {

constexpr std::uint16_t left_button_mask = 1;
constexpr std::uint16_t right_button_mask = 2;

void move_pointer(FrameInput& input, const WebEvent& event) {
    input.pointer_x = event.x;
    input.pointer_y = event.y;
}

GameInput finger_input(std::size_t slot) { return slot == 0 ? GameInput::MouseLeft : GameInput::MouseRight; }

// The browser tells which buttons are down with every mouse event; a held button shown up lost its up. A
// finger holds its button whatever the mouse says.
void follow_buttons(FrameInput& input, const Fingers& fingers, std::uint16_t buttons) {
    constexpr std::uint16_t masks[] = {left_button_mask, right_button_mask};
    for (std::size_t slot = 0; slot < fingers.slots.size(); ++slot) {
        if ((buttons & masks[slot]) == 0 && !fingers.slots[slot].down) release_input(input, finger_input(slot));
    }
}

void finger_down(FrameInput& input, Fingers& fingers, const WebEvent& event) {
    for (std::size_t slot = 0; slot < fingers.slots.size(); ++slot) {
        Fingers::Finger& finger = fingers.slots[slot];
        if (finger.down) continue;
        finger = {true, event.touch_id};
        // The pointer moves to the finger first, so the press lands where the finger is in this same frame.
        move_pointer(input, event);
        press_input(input, finger_input(slot));
        return;
    }
}

void finger_up(FrameInput& input, Fingers& fingers, const WebEvent& event) {
    for (std::size_t slot = 0; slot < fingers.slots.size(); ++slot) {
        Fingers::Finger& finger = fingers.slots[slot];
        if (!finger.down || finger.id != event.touch_id) continue;
        finger.down = false;
        release_input(input, finger_input(slot));
    }
}

bool is_finger_down(const Fingers& fingers, long touch_id) {
    for (const Fingers::Finger& finger : fingers.slots) {
        if (finger.down && finger.id == touch_id) return true;
    }
    return false;
}

}  // namespace

std::optional<GameInput> mouse_button_input(int button) {
    switch (button) {
        case 0: return GameInput::MouseLeft;
        case 2: return GameInput::MouseRight;
        default: return std::nullopt;
    }
}

std::optional<GameInput> key_code_input(std::string_view code) {
    if (code == "KeyZ") return GameInput::KeyZ;
    if (code == "KeyX") return GameInput::KeyX;
    if (code == "Space") return GameInput::KeySpace;
    return std::nullopt;
}

void apply_web_event(FrameInput& input, Fingers& fingers, const WebEvent& event) {
    switch (event.kind) {
        case WebEventKind::MouseDown:
            move_pointer(input, event);
            if (event.input) press_input(input, *event.input);
            follow_buttons(input, fingers, event.buttons);
            break;
        case WebEventKind::MouseUp:
            move_pointer(input, event);
            if (event.input) release_input(input, *event.input);
            follow_buttons(input, fingers, event.buttons);
            break;
        case WebEventKind::MouseMove:
            move_pointer(input, event);
            follow_buttons(input, fingers, event.buttons);
            break;
        case WebEventKind::KeyDown:
            if (event.input) press_input(input, *event.input);
            break;
        case WebEventKind::KeyUp:
            if (event.input) release_input(input, *event.input);
            break;
        case WebEventKind::TouchStart: finger_down(input, fingers, event); break;
        case WebEventKind::TouchEnd: finger_up(input, fingers, event); break;
        case WebEventKind::TouchMove:
            if (is_finger_down(fingers, event.touch_id)) move_pointer(input, event);
            break;
        case WebEventKind::FocusLost:
            fingers = {};
            release_all_inputs(input);
            break;
    }
}

void apply_web_events(FrameInput& input, WebInput& web) {
    std::size_t applied = 0;
    for (; applied < web.queue.size(); ++applied) {
        const FrameInput before = input;
        const Fingers fingers_before = web.fingers;
        apply_web_event(input, web.fingers, web.queue[applied]);
        // The game reads what is held when the frame runs: an input pressed and let go of within one frame
        // would never be seen. Its release, and every event after it, wait for the next frame.
        const unsigned let_go = before.held.bits & ~input.held.bits;
        if ((let_go & before.pressed.bits) != 0) {
            input = before;
            web.fingers = fingers_before;
            break;
        }
    }
    web.queue.erase(web.queue.begin(), web.queue.begin() + static_cast<std::ptrdiff_t>(applied));
}

}  // namespace tessarix
