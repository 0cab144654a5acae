// Turns the window's input messages into the per-frame input state the game reads, and keeps input
// methods away from the game's keys.
#pragma once

#include <windows.h>

#include "platform/frame_input.hpp"

namespace tessarix {

// Keys by physical position (the scan code, or for a key made up with none the place of its virtual key
// in the current layout), the left and right buttons, the pointer in client pixels.
// Held inputs persist; pressed and released are per frame (forget_frame_input clears them).
// When `window` loses the keyboard focus (WM_KILLFOCUS), or loses the mouse capture while a button is held
// (WM_CAPTURECHANGED naming any other window, or none), the ups of what is held go elsewhere: every held
// input is released here, as a real release. Other messages change nothing.
void apply_input_message(FrameInput& input, UINT message, WPARAM wparam, LPARAM lparam, HWND window);

// Whether the window procedure hands a message on to DefWindowProc. It keeps the system keys that would
// beep or stop the frames: Alt with a letter (a menu mnemonic the window has no menu for) and Alt or F10
// alone (the keyboard menu mode); Alt+Space (the system menu), Alt+F4 and every other message pass on.
[[nodiscard]] bool passes_to_default_procedure(UINT message, WPARAM wparam, LPARAM lparam);

// Whether a mouse button the game listens to is held: the window keeps the mouse captured meanwhile.
[[nodiscard]] bool any_button_held(const FrameInput& input);

// Gives the window no input context, so that an input method (Chinese, Japanese, Korean) cannot turn Z,
// X or Space into composition. Does nothing where the system has no imm32.dll.
void detach_input_method(HWND window);

}  // namespace tessarix
