// Keys by scan code (auto-repeat changes nothing), left and right buttons, pointer position, inputs let
// go when the focus or the capture goes, and no input method on the window.
#include "shell/win32/win32_input.hpp"

#include <imm.h>
#include <windowsx.h>

#include <optional>

#include "shell/win32/win32_dll.hpp"

namespace tessarix {

namespace {

// Set-1 scan codes of the keys at the Z, X and Space positions of a US layout.
constexpr unsigned scan_z = 0x2C;
constexpr unsigned scan_x = 0x2D;
constexpr unsigned scan_space = 0x39;

// lParam bits 16-23 are the scan code and bit 24 the extended-key flag; extended keys never match. Keys
// made up by software (clipboard history, remapping tools) may come with scan code 0: their place is then
// the one the current layout gives their virtual key.
std::optional<GameInput> key_input(WPARAM virtual_key, LPARAM lparam) {
    const auto bits = static_cast<unsigned long long>(lparam);
    unsigned scan = static_cast<unsigned>((bits >> 16u) & 0x1FFu);
    if (scan == 0) scan = MapVirtualKeyW(static_cast<UINT>(virtual_key), MAPVK_VK_TO_VSC);
    switch (scan) {
        case scan_z: return GameInput::KeyZ;
        case scan_x: return GameInput::KeyX;
        case scan_space: return GameInput::KeySpace;
        default: return std::nullopt;
    }
}

// Bit 30: the key was already down, so this is auto-repeat.
bool is_repeat(LPARAM lparam) { return ((static_cast<unsigned long long>(lparam) >> 30u) & 1u) != 0; }

void move_pointer(FrameInput& input, LPARAM lparam) {
    input.pointer_x = static_cast<float>(GET_X_LPARAM(lparam));
    input.pointer_y = static_cast<float>(GET_Y_LPARAM(lparam));
}

// The capture moves away from the window: to another window, or to none when the system cancels it. Only
// while a button is held does the window keep the capture; its own release after the last button-up
// (to none, nothing held) must not let go of a key still held.
bool capture_lost_while_held(const FrameInput& input, LPARAM lparam, HWND window) {
    return reinterpret_cast<HWND>(lparam) != window && any_button_held(input);
}

}  // namespace

void apply_input_message(FrameInput& input, UINT message, WPARAM wparam, LPARAM lparam, HWND window) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (!is_repeat(lparam)) {
                if (auto which = key_input(wparam, lparam)) press_input(input, *which);
            }
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (auto which = key_input(wparam, lparam)) release_input(input, *which);
            break;
        case WM_LBUTTONDOWN:
            move_pointer(input, lparam);
            press_input(input, GameInput::MouseLeft);
            break;
        case WM_LBUTTONUP:
            move_pointer(input, lparam);
            release_input(input, GameInput::MouseLeft);
            break;
        case WM_RBUTTONDOWN:
            move_pointer(input, lparam);
            press_input(input, GameInput::MouseRight);
            break;
        case WM_RBUTTONUP:
            move_pointer(input, lparam);
            release_input(input, GameInput::MouseRight);
            break;
        case WM_MOUSEMOVE: move_pointer(input, lparam); break;
        case WM_KILLFOCUS: release_all_inputs(input); break;
        case WM_CAPTURECHANGED:
            if (capture_lost_while_held(input, lparam, window)) release_all_inputs(input);
            break;
        default: break;
    }
}

bool passes_to_default_procedure(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Alt with a key makes a system character, which the default procedure takes for a menu mnemonic:
        // the window has no menu, so it would beep at every Alt+Z. Alt+Space still opens the system menu.
        case WM_SYSCHAR: return wparam == L' ';
        // Alt (or F10) alone would enter the keyboard menu mode, a modal loop that stops the frames and
        // swallows the next key.
        case WM_SYSCOMMAND: return !((wparam & 0xFFF0u) == SC_KEYMENU && lparam == 0);
        default: return true;
    }
}

bool any_button_held(const FrameInput& input) {
    return input.held.has(GameInput::MouseLeft) || input.held.has(GameInput::MouseRight);
}

void detach_input_method(HWND window) {
    // Loaded at run time so that the executable imports only what every Windows has. It stays loaded:
    // the window keeps the association for its whole life.
    const HMODULE imm = LoadLibraryW(L"imm32.dll");
    if (imm == nullptr) return;
    using AssociateContextFn = BOOL(WINAPI*)(HWND, HIMC, DWORD);
    const auto associate = dll_function<AssociateContextFn>(imm, "ImmAssociateContextEx");
    if (associate != nullptr) associate(window, nullptr, 0);
}

}  // namespace tessarix
