// The browser's input, as the html5 callbacks queue it and the frame's event pump applies it: mouse buttons,
// keys by their place on the keyboard, fingers on the canvas, and focus loss. Plain code, no Emscripten.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/frame_input.hpp"

namespace tessarix {

enum class WebEventKind : std::uint8_t {
    MouseDown,   // a button went down on the canvas
    MouseUp,     // a button came up anywhere in the page
    MouseMove,   // the pointer moved anywhere in the page
    KeyDown,     // a key went down (repeats included)
    KeyUp,       // a key came up
    TouchStart,  // a finger went down on the canvas
    TouchEnd,    // a finger came up, or the browser took it (a cancel)
    TouchMove,   // a finger moved
    FocusLost,   // the window lost the focus, or the page was hidden
};

// One browser event, with the pointer already in the canvas's drawing-surface pixels.
struct WebEvent {
    WebEventKind kind = WebEventKind::MouseMove;
    std::optional<GameInput> input;  // the button or key, when the game listens to it
    std::uint16_t buttons = 0;       // MouseEvent.buttons: 1 left, 2 right, as they are after the event
    long touch_id = 0;               // Touch.identifier
    float x = 0.0f;
    float y = 0.0f;
};

// MouseEvent.button to the game's buttons: 0 left, 2 right; the rest are ignored.
[[nodiscard]] std::optional<GameInput> mouse_button_input(int button);
// KeyboardEvent.code, the key's place on the keyboard whatever it prints: KeyZ, KeyX, Space.
[[nodiscard]] std::optional<GameInput> key_code_input(std::string_view code);

// The fingers on the canvas. Two can play at once, one as each mouse button, so that rolling two fingers
// plays as rolling Z and X; a third finger is ignored until one of them comes up.
struct Fingers {
    struct Finger {
        bool down = false;
        long id = 0;
    };
    std::array<Finger, 2> slots{};  // MouseLeft, MouseRight
};

// The queue the html5 callbacks fill between frames and the event pump empties in order.
struct WebInput {
    std::vector<WebEvent> queue;
    Fingers fingers;
};

// Applies one event to the frame's input. A mouse event whose `buttons` shows a held button up releases
// it: that up went to another window.
void apply_web_event(FrameInput& input, Fingers& fingers, const WebEvent& event);

// Applies the queued events in order, up to one that would let go of an input pressed in this same frame: a
// tap or click quicker than a frame still shows the game a held input, and its release comes in the next
// frame with the events after it.
void apply_web_events(FrameInput& input, WebInput& web);

}  // namespace tessarix
