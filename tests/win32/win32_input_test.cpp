// The Win32 input translation, message by message, without a window: keys by physical position, buttons,
// and every held input let go when the window loses the keyboard focus or the mouse capture. Also that the
// window an input method would reach has no input context.
#include <windows.h>

#include <gtest/gtest.h>
#include <imm.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/frame_input.hpp"
#include "shell/win32/win32_input.hpp"

namespace tessarix {
namespace {

// Handles are only compared, so made-up values serve for the game's window and for another one.
const HWND our_window = reinterpret_cast<HWND>(0x1010);
const HWND other_window = reinterpret_cast<HWND>(0x2020);

// Set-1 scan codes: the Z, X and Space positions, and the W position (which prints Z on AZERTY).
constexpr unsigned scan_z = 0x2C;
constexpr unsigned scan_x = 0x2D;
constexpr unsigned scan_space = 0x39;
constexpr unsigned scan_w = 0x11;

struct Message {
    UINT id;
    WPARAM wparam;
    LPARAM lparam;
};

// A key message's lParam: repeat count 1, the scan code, the extended flag, the previous state (bit 30,
// set on auto-repeat) and the transition state (bit 31, set on key-up).
LPARAM key_bits(unsigned scan, bool extended, bool was_down, bool going_up) {
    unsigned long long bits = 1u | (scan << 16u);
    if (extended) bits |= 1ull << 24u;
    if (was_down) bits |= 1ull << 30u;
    if (going_up) bits |= 1ull << 31u;
    return static_cast<LPARAM>(bits);
}

// The virtual-key code is what the layout prints; the game never reads it.
Message key_down(unsigned scan, WPARAM virtual_key = 'Q') {
    return {WM_KEYDOWN, virtual_key, key_bits(scan, false, false, false)};
}
Message key_repeat(unsigned scan) { return {WM_KEYDOWN, 'Q', key_bits(scan, false, true, false)}; }
Message key_extended_down(unsigned scan) { return {WM_KEYDOWN, 'Q', key_bits(scan, true, false, false)}; }
// Bit 29: Alt is down.
Message alt_key_down(unsigned scan) { return {WM_SYSKEYDOWN, 'Q', key_bits(scan, false, false, false) | (1ll << 29u)}; }
Message key_up(unsigned scan, WPARAM virtual_key = 'Q') {
    return {WM_KEYUP, virtual_key, key_bits(scan, false, true, true)};
}

Message button(UINT id, int x, int y) { return {id, 0, MAKELPARAM(x, y)}; }
Message left_down() { return button(WM_LBUTTONDOWN, 100, 120); }
Message right_down() { return button(WM_RBUTTONDOWN, 100, 120); }

Message focus_lost() { return {WM_KILLFOCUS, reinterpret_cast<WPARAM>(other_window), 0}; }
Message capture_moved_to(HWND window) { return {WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window)}; }

InputSet set_of(std::initializer_list<GameInput> inputs) {
    InputSet set;
    for (const GameInput input : inputs) set.add(input);
    return set;
}

std::string names(InputSet set) {
    static const char* const name[game_input_count] = {"MouseLeft", "MouseRight", "KeyZ", "KeyX", "KeySpace"};
    std::string text = "{";
    for (int i = 0; i < game_input_count; ++i) {
        if (!set.has(static_cast<GameInput>(i))) continue;
        if (text.size() > 1) text += ", ";
        text += name[i];
    }
    return text + "}";
}

struct InputCase {
    const char* name;
    std::vector<Message> earlier;     // messages of earlier frames, whose presses and releases are forgotten
    std::vector<Message> this_frame;  // the messages of the frame the game then reads
    InputSet held;
    InputSet pressed;
    InputSet released;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class InputTranslationTest : public ::testing::TestWithParam<InputCase> {
protected:
    // The input as the game reads it in the frame after `this_frame`'s messages.
    static FrameInput translate(const InputCase& c) {
        FrameInput input;
        for (const Message& m : c.earlier) apply_input_message(input, m.id, m.wparam, m.lparam, our_window);
        forget_frame_input(input);
        for (const Message& m : c.this_frame) apply_input_message(input, m.id, m.wparam, m.lparam, our_window);
        return input;
    }
};

TEST_P(InputTranslationTest, GivesTheFrameItsHeldPressedAndReleasedInputs) {
    const InputCase& c = GetParam();
    const FrameInput input = translate(c);
    EXPECT_EQ(names(input.held), names(c.held));
    EXPECT_EQ(names(input.pressed), names(c.pressed));
    EXPECT_EQ(names(input.released), names(c.released));
}

using enum GameInput;

const InputCase key_and_button_cases[] = {
    {"KeysByScanCode",
     {},
     {key_down(scan_z), key_down(scan_x), key_down(scan_space)},
     set_of({KeyZ, KeyX, KeySpace}),
     set_of({KeyZ, KeyX, KeySpace}),
     {}},
    // AZERTY: the key in Z's place prints W and still clicks; the key that prints Z does not.
    {"ThePlaceNotThePrintedLetter",
     {},
     {key_down(scan_z, 'W'), key_down(scan_w, 'Z')},
     set_of({KeyZ}),
     set_of({KeyZ}),
     {}},
    // Made up by software with no scan code: the place of the virtual key in the (US) layout.
    {"NoScanCodeTakesTheVirtualKeysPlace",
     {key_down(0, VK_SPACE)},
     {key_down(0, 'Z'), key_down(0, 'X'), key_up(0, VK_SPACE), key_down(0, 'Q')},
     set_of({KeyZ, KeyX}),
     set_of({KeyZ, KeyX}),
     set_of({KeySpace})},
    {"ExtendedKeysNeverMatch", {}, {key_extended_down(scan_z)}, {}, {}, {}},
    {"AltHeldKeysStillCount", {}, {alt_key_down(scan_x)}, set_of({KeyX}), set_of({KeyX}), {}},
    {"AutoRepeatIsNoNewPress", {key_down(scan_z)}, {key_repeat(scan_z), key_repeat(scan_z)}, set_of({KeyZ}), {}, {}},
    {"KeyUpReleases", {key_down(scan_space)}, {key_up(scan_space)}, {}, {}, set_of({KeySpace})},
    {"UpOfAKeyNotHeldIsNoRelease", {}, {key_up(scan_x)}, {}, {}, {}},
    {"LeftAndRightButtons",
     {},
     {left_down(), right_down(), button(WM_LBUTTONUP, 3, 4)},
     set_of({MouseRight}),
     set_of({MouseLeft, MouseRight}),
     set_of({MouseLeft})},
    {"MiddleButtonIgnored", {}, {button(WM_MBUTTONDOWN, 5, 5)}, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(KeysAndButtons, InputTranslationTest, ::testing::ValuesIn(key_and_button_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The ups of whatever is held when the focus or the capture goes reach another window, or nobody: the
// inputs are released in the frame that follows, where they clear the latch as real releases do.
const InputCase focus_and_capture_cases[] = {
    {"FocusLostWithAButtonAndAKeyHeld",
     {left_down(), key_down(scan_z)},
     {focus_lost()},
     {},
     {},
     set_of({MouseLeft, KeyZ})},
    {"FocusLostWithEveryInputHeld",
     {left_down(), right_down(), key_down(scan_z), key_down(scan_x), key_down(scan_space)},
     {focus_lost()},
     {},
     {},
     set_of({MouseLeft, MouseRight, KeyZ, KeyX, KeySpace})},
    {"FocusLostWithNothingHeld", {}, {focus_lost()}, {}, {}, {}},
    {"CaptureTakenByAnotherWindow",
     {right_down(), key_down(scan_space)},
     {capture_moved_to(other_window)},
     {},
     {},
     set_of({MouseRight, KeySpace})},
    {"CaptureCancelledWithAButtonHeld", {left_down()}, {capture_moved_to(nullptr)}, {}, {}, set_of({MouseLeft})},
    {"CaptureMovedToOurOwnWindow",
     {left_down(), key_down(scan_x)},
     {capture_moved_to(our_window)},
     set_of({MouseLeft, KeyX}),
     {},
     {}},
    // The window lets the capture go itself after the last button-up; a key still held stays held.
    {"OwnCaptureLetGoAfterTheLastButtonUp",
     {key_down(scan_z), left_down()},
     {button(WM_LBUTTONUP, 1, 1), capture_moved_to(nullptr)},
     set_of({KeyZ}),
     {},
     set_of({MouseLeft})},
    // A key still down when the focus comes back repeats; it must be pressed again to count.
    {"ReleasedKeyDoesNotComeBackOnAutoRepeat", {key_down(scan_z), focus_lost()}, {key_repeat(scan_z)}, {}, {}, {}},
    {"ButtonPressedAgainAfterFocusLoss",
     {left_down(), focus_lost()},
     {left_down()},
     set_of({MouseLeft}),
     set_of({MouseLeft}),
     {}},
};

INSTANTIATE_TEST_SUITE_P(FocusAndCapture, InputTranslationTest, ::testing::ValuesIn(focus_and_capture_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputTranslationPointerTest, FollowsMovesAndButtonsInClientPixels) {
    FrameInput input;
    apply_input_message(input, WM_MOUSEMOVE, 0, MAKELPARAM(12, 34), our_window);
    EXPECT_EQ(input.pointer_x, 12.0f);
    EXPECT_EQ(input.pointer_y, 34.0f);
    // Left of and above the client area while the button is held and the mouse captured.
    apply_input_message(input, WM_LBUTTONUP, 0, MAKELPARAM(-5, -7), our_window);
    EXPECT_EQ(input.pointer_x, -5.0f);
    EXPECT_EQ(input.pointer_y, -7.0f);
}

struct SystemMessageCase {
    const char* name;
    Message message;
    bool passes_on;
};

void PrintTo(const SystemMessageCase& c, std::ostream* out) { *out << c.name; }

class SystemMessageTest : public ::testing::TestWithParam<SystemMessageCase> {};

TEST_P(SystemMessageTest, OnlyWhatWouldBeepOrStopTheFramesIsKeptFromTheDefaultProcedure) {
    const SystemMessageCase& c = GetParam();
    EXPECT_EQ(passes_to_default_procedure(c.message.id, c.message.wparam, c.message.lparam), c.passes_on);
}

const LPARAM alt_down = 1ll << 29u;
const SystemMessageCase system_message_cases[] = {
    {"AltZ", {WM_SYSCHAR, L'z', alt_down}, false},
    {"AltX", {WM_SYSCHAR, L'x', alt_down}, false},
    {"AltShiftZ", {WM_SYSCHAR, L'Z', alt_down}, false},
    {"AltDigit", {WM_SYSCHAR, L'1', alt_down}, false},
    {"AltSpaceOpensTheSystemMenu", {WM_SYSCHAR, L' ', alt_down}, true},
    {"AltF4Closes", {WM_SYSKEYDOWN, VK_F4, alt_down}, true},
    {"AltDown", {WM_SYSKEYDOWN, VK_MENU, alt_down}, true},
    {"KeyboardMenuModeAfterAltAlone", {WM_SYSCOMMAND, SC_KEYMENU, 0}, false},
    {"SystemMenuByAltSpace", {WM_SYSCOMMAND, SC_KEYMENU, L' '}, true},
    {"CloseCommand", {WM_SYSCOMMAND, SC_CLOSE, 0}, true},
    {"MoveCommand", {WM_SYSCOMMAND, SC_MOVE | 2u, 0}, true},
    {"PlainCharacter", {WM_CHAR, L'z', 0}, true},
};

INSTANTIATE_TEST_SUITE_P(SystemKeys, SystemMessageTest, ::testing::ValuesIn(system_message_cases),
                         [](const auto& info) { return std::string(info.param.name); });

LRESULT CALLBACK plain_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// A real window: a new one gets the thread's default input context; after detaching, none. A message-only
// window has none to begin with, and Wine makes no other without a display: the Wine tests run this one
// again on their X server.
TEST(InputMethodTest, TheWindowHasNoInputContext) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = plain_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TessarixInputMethodTest";
    ASSERT_NE(RegisterClassExW(&window_class), 0);
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"input method", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                        100, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) {
        UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
        GTEST_SKIP() << "no window without a display (CreateWindowExW: error " << GetLastError() << ")";
    }

    const HIMC before = ImmGetContext(window);
    EXPECT_NE(before, nullptr) << "a new window should have an input context to take away";
    if (before != nullptr) ImmReleaseContext(window, before);

    detach_input_method(window);
    const HIMC after = ImmGetContext(window);
    EXPECT_EQ(after, nullptr);
    if (after != nullptr) ImmReleaseContext(window, after);

    DestroyWindow(window);
    UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
}

}  // namespace
}  // namespace tessarix
