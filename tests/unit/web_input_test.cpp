// The browser shell's input pieces, on hand-made events: mouse buttons and the ups another window took,
// keys by their place, fingers as the two buttons, focus loss; and the canvas's size in the browser window
// with the pointer mapped into its pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/frame_input.hpp"
#include "shell/web/web_canvas.hpp"
#include "shell/web/web_input.hpp"

namespace tessarix {
namespace {

WebEvent mouse(WebEventKind kind, std::optional<GameInput> input, std::uint16_t buttons, float x = 0, float y = 0) {
    return {kind, input, buttons, 0, x, y};
}
WebEvent key(WebEventKind kind, std::string_view code) { return {kind, key_code_input(code), 0, 0, 0, 0}; }
WebEvent finger(WebEventKind kind, long id, float x = 0, float y = 0) { return {kind, std::nullopt, 0, id, x, y}; }
WebEvent focus_lost() { return {WebEventKind::FocusLost, std::nullopt, 0, 0, 0, 0}; }

std::string held_names(const InputSet& set) {
    const char* names[] = {"L", "R", "Z", "X", "Space"};
    std::string text;
    for (int which = 0; which < game_input_count; ++which) {
        if (set.has(static_cast<GameInput>(which))) text += std::string(text.empty() ? "" : " ") + names[which];
    }
    return text;
}

struct InputCase {
    const char* name;
    std::vector<WebEvent> events;
    std::string held;      // after the events
    std::string pressed;   // in the frame
    std::string released;  // in the frame
};

class WebInputTest : public testing::TestWithParam<InputCase> {};

TEST_P(WebInputTest, EventsBecomeTheFramesInputs) {
    const InputCase& c = GetParam();
    FrameInput input;
    Fingers fingers;
    for (const WebEvent& event : c.events) apply_web_event(input, fingers, event);
    EXPECT_EQ(held_names(input.held), c.held);
    EXPECT_EQ(held_names(input.pressed), c.pressed);
    EXPECT_EQ(held_names(input.released), c.released);
}

using K = WebEventKind;
constexpr auto L = GameInput::MouseLeft;
constexpr auto R = GameInput::MouseRight;

INSTANTIATE_TEST_SUITE_P(
    Events, WebInputTest,
    testing::Values(
        InputCase{"LeftDown", {mouse(K::MouseDown, L, 1)}, "L", "L", ""},
        InputCase{"RightDownAndUp", {mouse(K::MouseDown, R, 2), mouse(K::MouseUp, R, 0)}, "", "R", "R"},
        InputCase{"MiddleIgnored", {mouse(K::MouseDown, mouse_button_input(1), 4)}, "", "", ""},
        InputCase{"BackButtonIgnored", {mouse(K::MouseDown, mouse_button_input(3), 8)}, "", "", ""},
        // The up went to another window: the next event shows the button up, and that releases it.
        InputCase{"LostUpSeenOnAMove", {mouse(K::MouseDown, L, 1), mouse(K::MouseMove, std::nullopt, 0)}, "", "L", "L"},
        InputCase{"LostUpSeenOnAnotherPress", {mouse(K::MouseDown, L, 1), mouse(K::MouseDown, R, 2)}, "R", "L R", "L"},
        InputCase{"MoveWithTheButtonStillDown",
                  {mouse(K::MouseDown, L, 1), mouse(K::MouseMove, std::nullopt, 1)},
                  "L",
                  "L",
                  ""},
        InputCase{"KeysByTheirPlace",
                  {key(K::KeyDown, "KeyZ"), key(K::KeyDown, "KeyX"), key(K::KeyDown, "Space")},
                  "Z X Space",
                  "Z X Space",
                  ""},
        // What the key prints does not matter: a French keyboard's W sits where Z is, and its Z elsewhere.
        InputCase{"OtherPlacesIgnored",
                  {key(K::KeyDown, "KeyW"), key(K::KeyDown, "KeyY"), key(K::KeyDown, "Enter")},
                  "",
                  "",
                  ""},
        InputCase{"RepeatsChangeNothing",
                  {key(K::KeyDown, "KeyZ"), key(K::KeyDown, "KeyZ"), key(K::KeyUp, "KeyZ")},
                  "",
                  "Z",
                  "Z"},
        InputCase{"FirstFingerIsLeft", {finger(K::TouchStart, 7)}, "L", "L", ""},
        InputCase{"SecondFingerIsRight", {finger(K::TouchStart, 7), finger(K::TouchStart, 9)}, "L R", "L R", ""},
        InputCase{
            "ThirdFingerIgnored",
            {finger(K::TouchStart, 7), finger(K::TouchStart, 9), finger(K::TouchStart, 11), finger(K::TouchEnd, 11)},
            "L R",
            "L R",
            ""},
        InputCase{"EachFingerReleasesItsOwn",
                  {finger(K::TouchStart, 7), finger(K::TouchStart, 9), finger(K::TouchEnd, 7)},
                  "R",
                  "L R",
                  "L"},
        InputCase{"AFreedSlotTakesTheNextFinger",
                  {finger(K::TouchStart, 7), finger(K::TouchEnd, 7), finger(K::TouchStart, 9)},
                  "L",
                  "L",
                  "L"},
        // A finger holds its button whatever a mouse event says.
        InputCase{"MouseMoveLeavesAFingerHeld",
                  {finger(K::TouchStart, 7), mouse(K::MouseMove, std::nullopt, 0)},
                  "L",
                  "L",
                  ""},
        InputCase{"FocusLostReleasesEverything",
                  {mouse(K::MouseDown, L, 1), key(K::KeyDown, "KeyX"), finger(K::TouchStart, 4), focus_lost()},
                  "",
                  "L X",
                  "L X"}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// What the game sees frame by frame: the held, pressed and released inputs after each frame's events.
struct FrameSeen {
    std::string held;
    std::string pressed;
    std::string released;
    friend bool operator==(const FrameSeen&, const FrameSeen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FrameSeen& f) {
        return out << "{held: " << f.held << "; pressed: " << f.pressed << "; released: " << f.released << "}";
    }
};

std::vector<FrameSeen> frames_seen(std::vector<WebEvent> events, int frames) {
    FrameInput input;
    WebInput web;
    web.queue = std::move(events);
    std::vector<FrameSeen> seen;
    for (int frame = 0; frame < frames; ++frame) {
        apply_web_events(input, web);
        seen.push_back({held_names(input.held), held_names(input.pressed), held_names(input.released)});
        forget_frame_input(input);
    }
    return seen;
}

// A tap or a click quicker than a frame arrives as a down and an up before the same frame: the game must see
// the input held in one frame and let go of in the next, or the tap never clicks.
TEST(WebInputTest, AnInputLetGoOfWithinAFrameIsHeldForThatFrame) {
    EXPECT_EQ(frames_seen({finger(K::TouchStart, 7), finger(K::TouchEnd, 7)}, 2),
              (std::vector<FrameSeen>{{"L", "L", ""}, {"", "", "L"}}));
    EXPECT_EQ(frames_seen({mouse(K::MouseDown, R, 2), mouse(K::MouseUp, R, 0)}, 2),
              (std::vector<FrameSeen>{{"R", "R", ""}, {"", "", "R"}}));
    // A browser's emulated mouse events after a tap come in the tap's own frame: held back behind its end.
    EXPECT_EQ(
        frames_seen(
            {finger(K::TouchStart, 7), finger(K::TouchEnd, 7), mouse(K::MouseDown, L, 1), mouse(K::MouseUp, L, 0)}, 3),
        (std::vector<FrameSeen>{{"L", "L", ""}, {"L", "L", "L"}, {"", "", "L"}}));
}

TEST(WebInputTest, EventsThatLetGoOfNothingPressedInTheFrameAllApply) {
    // Z held since an earlier frame comes up and X goes down in one frame; a move changes nothing held.
    EXPECT_EQ(frames_seen({key(K::KeyDown, "KeyZ"), mouse(K::MouseMove, std::nullopt, 0)}, 1),
              (std::vector<FrameSeen>{{"Z", "Z", ""}}));
    FrameInput input;
    WebInput web;
    web.queue = {key(K::KeyDown, "KeyZ")};
    apply_web_events(input, web);
    forget_frame_input(input);
    web.queue = {key(K::KeyUp, "KeyZ"), key(K::KeyDown, "KeyX"), mouse(K::MouseMove, std::nullopt, 0, 5, 6)};
    apply_web_events(input, web);
    EXPECT_TRUE(web.queue.empty());
    EXPECT_EQ(held_names(input.held), "X");
    EXPECT_EQ(held_names(input.released), "Z");
    EXPECT_EQ(input.pointer_x, 5.0f);
}

TEST(WebInputTest, AFingerMovesThePointerBeforeItsPressInTheSameFrame) {
    FrameInput input;
    Fingers fingers;
    apply_web_event(input, fingers, finger(K::TouchStart, 3, 120.5f, 300.0f));
    EXPECT_EQ(input.pointer_x, 120.5f);
    EXPECT_EQ(input.pointer_y, 300.0f);
    apply_web_event(input, fingers, finger(K::TouchMove, 3, 130.0f, 310.0f));
    EXPECT_EQ(input.pointer_x, 130.0f);
    // A finger that is not down (a third one) moves nothing, nor does one coming up.
    apply_web_event(input, fingers, finger(K::TouchMove, 8, 500.0f, 500.0f));
    apply_web_event(input, fingers, finger(K::TouchEnd, 3, 600.0f, 600.0f));
    EXPECT_EQ(input.pointer_x, 130.0f);
    EXPECT_EQ(input.pointer_y, 310.0f);
}

TEST(WebInputTest, AfterFocusLossTheFingersStartAfresh) {
    FrameInput input;
    Fingers fingers;
    apply_web_event(input, fingers, finger(K::TouchStart, 3));
    apply_web_event(input, fingers, focus_lost());
    forget_frame_input(input);
    // The lost finger's end never comes; a new finger is the left button again.
    apply_web_event(input, fingers, finger(K::TouchStart, 5));
    EXPECT_EQ(held_names(input.held), "L");
    EXPECT_EQ(held_names(input.pressed), "L");
}

// A browser window's inner size and density, and what the page makes of it: the canvas, or the canvas and the
// place of the New game control.
template <typename Expected>
struct WindowCase {
    const char* name;
    double window_width;
    double window_height;
    double pixel_ratio;
    Expected expected;
};

template <typename Expected>
std::string window_case_name(const testing::TestParamInfo<WindowCase<Expected>>& info) {
    return info.param.name;
}

using FitCase = WindowCase<CanvasFit>;
using LayoutCase = WindowCase<PageLayout>;

class CanvasFitTest : public testing::TestWithParam<FitCase> {};

TEST_P(CanvasFitTest, KeepsTheGameWindowsProportionsInTheBrowserWindow) {
    const FitCase& c = GetParam();
    EXPECT_EQ(fit_canvas(c.window_width, c.window_height, c.pixel_ratio, 640, 660), c.expected);
}

// Worked out by hand: the limiting side takes the window's length, the other 640 : 660 of it, rounded down.
INSTANTIATE_TEST_SUITE_P(
    Windows, CanvasFitTest,
    testing::Values(FitCase{"GameSize", 640, 660, 1.0, {640, 660, 640, 660}},
                    // A landscape desktop browser: the height limits, so the bars under the board stay in sight.
                    FitCase{"LandscapeDesktop", 1600, 900, 1.0, {872, 900, 872, 900}},
                    FitCase{"PortraitPhone", 390, 844, 3.0, {390, 402, 1170, 1206}},
                    FitCase{"ScaledDesktop", 640, 660, 1.25, {640, 660, 800, 825}},
                    FitCase{"FractionalRatio", 1280, 1320, 1.5, {1280, 1320, 1920, 1980}},
                    FitCase{"NoWindow", 0, 0, 1.0, {1, 1, 1, 1}},
                    FitCase{"NoRatioReported", 640, 660, 0.0, {640, 660, 640, 660}}),
    window_case_name<CanvasFit>);

class PageLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(PageLayoutTest, TheNewGameControlGoesWhereItLeavesTheLargerBoard) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(lay_out_page(c.window_width, c.window_height, c.pixel_ratio, 640, 660), c.expected);
}

// Worked out by hand: the control's room (64 under, 136 beside) taken from the window, then the 640 : 660 fit.
INSTANTIATE_TEST_SUITE_P(
    Windows, PageLayoutTest,
    testing::Values(
        // A phone upright: under the board, which keeps the screen's whole width.
        LayoutCase{"PortraitPhone", 390, 844, 3.0, {{390, 402, 1170, 1206}, ControlPlace::Below}},
        // On its side: beside the board, which keeps the whole height.
        LayoutCase{"LandscapePhone", 844, 390, 3.0, {{378, 390, 1134, 1170}, ControlPlace::Beside}},
        // A desktop browser, wide: the board as large as without the control.
        LayoutCase{"LandscapeDesktop", 1600, 900, 1.0, {{872, 900, 872, 900}, ControlPlace::Beside}},
        // Nearly the game's own shape: under (597 wide) beats beside (564 wide).
        LayoutCase{"NearlySquare", 700, 680, 1.0, {{597, 616, 597, 616}, ControlPlace::Below}},
        // Both the same: under.
        LayoutCase{"Tie", 776, 724, 1.0, {{640, 660, 640, 660}, ControlPlace::Below}},
        LayoutCase{"NoWindow", 0, 0, 1.0, {{1, 1, 1, 1}, ControlPlace::Below}}),
    window_case_name<PageLayout>);

TEST(CanvasFitTest, ThePageMapsIntoTheDrawingSurfacesPixels) {
    // A canvas drawn at twice its CSS size, 100 CSS pixels from the left and 20 from the top.
    const CanvasBox box{100.0, 20.0, 320.0, 330.0};
    const SurfacePoint centre = page_to_surface(260.0, 185.0, box, 640, 660);
    EXPECT_FLOAT_EQ(centre.x, 320.0f);
    EXPECT_FLOAT_EQ(centre.y, 330.0f);
    const SurfacePoint corner = page_to_surface(100.0, 20.0, box, 640, 660);
    EXPECT_FLOAT_EQ(corner.x, 0.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.0f);
    // Beside the canvas: outside the surface, where the game finds no cell.
    const SurfacePoint left_of = page_to_surface(50.0, 185.0, box, 640, 660);
    EXPECT_LT(left_of.x, 0.0f);
}

}  // namespace
}  // namespace tessarix
