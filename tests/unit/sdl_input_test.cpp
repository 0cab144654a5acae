// SDL's input events as the game sees them: keys by where they sit on the keyboard, and whatever is held
// let go of when the window loses the focus.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell/sdl/sdl_input.hpp"

namespace tessarix {
namespace {

using enum GameInput;

SDL_Event key_event(Uint32 type, SDL_Scancode scancode, SDL_Keycode printed) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = printed;
    return event;
}

SDL_Event button_event(Uint32 type, Uint8 button) {
    SDL_Event event{};
    event.type = type;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.button = button;
    event.button.x = 100;
    event.button.y = 200;
    return event;
}

SDL_Event window_event(SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = static_cast<Uint8>(what);
    return event;
}

InputSet set_of(std::initializer_list<GameInput> inputs) {
    InputSet set;
    for (const GameInput input : inputs) set.add(input);
    return set;
}

// ---- Keys count by position: what a layout prints on them does not matter ----

struct KeyCase {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode printed;
    InputSet expected;
};

const KeyCase key_cases[] = {
    {"ZOnUs", SDL_SCANCODE_Z, SDLK_z, set_of({KeyZ})},
    {"ZPlaceOnAzertyPrintsW", SDL_SCANCODE_Z, SDLK_w, set_of({KeyZ})},
    {"WPlaceOnAzertyPrintsZ", SDL_SCANCODE_W, SDLK_z, {}},
    {"ZPlaceOnQwertzPrintsY", SDL_SCANCODE_Z, SDLK_y, set_of({KeyZ})},
    {"YPlaceOnQwertzPrintsZ", SDL_SCANCODE_Y, SDLK_z, {}},
    {"XPlaceOnDvorakPrintsQ", SDL_SCANCODE_X, SDLK_q, set_of({KeyX})},
    {"SpaceAnywhere", SDL_SCANCODE_SPACE, SDLK_SPACE, set_of({KeySpace})},
};

void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

class SdlKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SdlKeyTest, HeldAndReleasedByPosition) {
    const KeyCase& key = GetParam();
    FrameInput input;
    apply_input_event(input, key_event(SDL_KEYDOWN, key.scancode, key.printed));
    EXPECT_EQ(input.held.bits, key.expected.bits);
    EXPECT_EQ(input.pressed.bits, key.expected.bits);
    apply_input_event(input, key_event(SDL_KEYUP, key.scancode, key.printed));
    EXPECT_EQ(input.held.bits, 0);
    EXPECT_EQ(input.released.bits, key.expected.bits);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SdlKeyTest, ::testing::ValuesIn(key_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Losing the focus ----

// Left and right buttons and Z went down in an earlier frame and are still held.
class SdlFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        apply_input_event(input, button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
        apply_input_event(input, button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
        apply_input_event(input, key_event(SDL_KEYDOWN, SDL_SCANCODE_Z, SDLK_z));
        forget_frame_input(input);
        ASSERT_EQ(input.held.bits, held_before.bits);
    }

    const InputSet held_before = set_of({MouseLeft, MouseRight, KeyZ});
    FrameInput input;
};

TEST_F(SdlFocusTest, LosingTheFocusReleasesEverythingHeldInThatFrame) {
    apply_input_event(input, window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(input.held.bits, 0);
    EXPECT_EQ(input.released.bits, held_before.bits);
    EXPECT_EQ(input.pressed.bits, 0);
}

// A button or key pressed in the very frame the focus goes is let go of too, and still counts as pressed.
TEST_F(SdlFocusTest, APressInTheSameFrameIsReleasedToo) {
    apply_input_event(input, key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE));
    apply_input_event(input, window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(input.held.bits, 0);
    EXPECT_EQ(input.pressed.bits, set_of({KeySpace}).bits);
    EXPECT_EQ(input.released.bits, set_of({MouseLeft, MouseRight, KeyZ, KeySpace}).bits);
}

// The ups SDL may still deliver after the focus has gone, in the same frame or a later one: nothing is
// released twice.
TEST_F(SdlFocusTest, LateUpsAfterTheFocusLossChangeNothing) {
    const std::vector<SDL_Event> late_ups = {
        button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
        button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT),
        key_event(SDL_KEYUP, SDL_SCANCODE_Z, SDLK_z),
    };
    apply_input_event(input, window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    apply_input_event(input, late_ups[0]);
    EXPECT_EQ(input.held.bits, 0);
    EXPECT_EQ(input.released.bits, held_before.bits);

    forget_frame_input(input);
    for (const SDL_Event& up : late_ups) apply_input_event(input, up);
    EXPECT_EQ(input.held.bits, 0);
    EXPECT_EQ(input.released.bits, 0) << "a late up counted as a second release";
}

TEST_F(SdlFocusTest, OtherWindowEventsKeepInputsHeld) {
    for (const SDL_WindowEventID what : {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_LEAVE, SDL_WINDOWEVENT_ENTER,
                                         SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_RESIZED, SDL_WINDOWEVENT_MINIMIZED}) {
        apply_input_event(input, window_event(what));
        EXPECT_EQ(input.held.bits, held_before.bits) << "window event " << static_cast<int>(what);
        EXPECT_EQ(input.released.bits, 0) << "window event " << static_cast<int>(what);
    }
}

// After the focus went away with the left button down and its up went to another window, SDL believes the
// button is still down (SDL_GetMouseState) and would drop its next press. Each step is one frame: what SDL
// believes, what the pointer really holds, and what the game must then see of the left button.
struct StaleStep {
    Uint32 sdl_buttons;
    Uint32 real_buttons;
    bool pressed;
    bool released;
    bool held;
};

struct StaleCase {
    const char* name;
    std::vector<StaleStep> steps;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

constexpr Uint32 left = SDL_BUTTON_LMASK;

const StaleCase stale_cases[] = {
    {"APressAfterComingBackIsAClick",
     {{left, 0, false, false, false},
      {left, left, true, false, true},
      {left, left, false, false, true},
      {left, 0, false, true, false},
      {left, left, true, false, true}}},
    // Still held by the player when the window lost the focus: it must come up before it can click again.
    {"AButtonStillDownMustComeUpFirst",
     {{left, left, false, false, false},
      {left, left, false, false, false},
      {left, 0, false, false, false},
      {left, left, true, false, true}}},
    // Once SDL has seen the button come up, its own events count again and the real state is not read.
    {"SdlBackInStepTakesOver", {{left, 0, false, false, false}, {0, left, false, false, false}}},
};

class SdlStaleButtonTest : public SdlFocusTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(SdlStaleButtonTest, TheGameFollowsThePointersRealButtons) {
    apply_input_event(input, window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    forget_frame_input(input);
    StaleButtons buttons;
    int frame = 0;
    for (const StaleStep& step : GetParam().steps) {
        if (buttons_may_be_stale(input, buttons, step.sdl_buttons)) {
            follow_stale_buttons(input, buttons, step.sdl_buttons, step.real_buttons);
        }
        EXPECT_EQ(input.pressed.has(MouseLeft), step.pressed) << "frame " << frame;
        EXPECT_EQ(input.released.has(MouseLeft), step.released) << "frame " << frame;
        EXPECT_EQ(input.held.has(MouseLeft), step.held) << "frame " << frame;
        forget_frame_input(input);
        ++frame;
    }
}

INSTANTIATE_TEST_SUITE_P(FocusLostMidPress, SdlStaleButtonTest, ::testing::ValuesIn(stale_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// While SDL and the game agree, the real state is never asked for.
TEST(SdlStaleButtons, AgreeingButtonsNeedNoLook) {
    FrameInput input;
    const StaleButtons buttons;
    EXPECT_FALSE(buttons_may_be_stale(input, buttons, 0));
    apply_input_event(input, button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_FALSE(buttons_may_be_stale(input, buttons, left));
    EXPECT_TRUE(buttons_may_be_stale(input, buttons, left | SDL_BUTTON_RMASK));
}

}  // namespace
}  // namespace tessarix
