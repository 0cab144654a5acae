// How a shell's input events become one frame's input: presses, releases, auto-repeat, the end of a frame
// and the loss of the focus, as a table of event sequences and the sets they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frame_input.hpp"
#include "seeded_game.hpp"

namespace tessarix {
namespace {

using testing::inputs;
using enum GameInput;

// Replays short event sequences on a fresh FrameInput and compares the three sets it ends with.
// Each table row becomes one test, whose steps are turned into calls of press_input,
// release_input, forget_frame_input and release_all_inputs in the order given. The held set lasts
// across frames, while pressed and released gather what happened since the last end of frame, so
// where a row places its frame ends decides what is left to see.
enum class Event : std::uint8_t { Press, Release, EndOfFrame, FocusLost };

struct Step {
    Event event;
    GameInput input = MouseLeft;  // unused by EndOfFrame and FocusLost
};

// The sets are those after the last step; nothing is compared in between, so a row ends at the
// moment it wants to examine.
struct TranslationCase {
    const char* name;
    std::vector<Step> steps;
    InputSet held;
    InputSet pressed;
    InputSet released;
};

class FrameInputTest : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(FrameInputTest, EventsLeaveTheFrameTheseSets) {
    const TranslationCase& c = GetParam();
    FrameInput input;
    for (const Step& step : c.steps) {
        // There is no default, so a new Event without a case here would be passed over at run time
        // and its rows would test nothing.
        switch (step.event) {
            case Event::Press: press_input(input, step.input); break;
            case Event::Release: release_input(input, step.input); break;
            case Event::EndOfFrame: forget_frame_input(input); break;
            case Event::FocusLost: release_all_inputs(input); break;
        }
    }
    EXPECT_EQ(input.held.bits, c.held.bits) << "held";
    EXPECT_EQ(input.pressed.bits, c.pressed.bits) << "pressed";
    EXPECT_EQ(input.released.bits, c.released.bits) << "released";
}

const Step frame_end{Event::EndOfFrame};
const Step focus_lost{Event::FocusLost};
Step press(GameInput input) { return {Event::Press, input}; }
Step release(GameInput input) { return {Event::Release, input}; }

// In the focus loss row the first frame end forgets three presses and the second forgets the
// release of KeyZ, so released holds just the two inputs that the focus loss itself let go. In the
// row that releases and presses again, KeySpace ends up in all three sets, since a new press does
// not erase the release before it.
const TranslationCase translation_cases[] = {
    {"APressIsHeldAndPressed", {press(KeyZ)}, inputs({KeyZ}), inputs({KeyZ}), {}},
    {"TheEndOfAFrameForgetsPressesButKeepsWhatIsHeld", {press(KeyZ), frame_end}, inputs({KeyZ}), {}, {}},
    {"APressAndReleaseInOneFrameLeaveAReleaseAndNothingHeld",
     {press(MouseLeft), release(MouseLeft)},
     {},
     inputs({MouseLeft}),
     inputs({MouseLeft})},
    {"AutoRepeatInTheSameFrameChangesNothing",
     {press(KeyX), press(KeyX), press(KeyX)},
     inputs({KeyX}),
     inputs({KeyX}),
     {}},
    {"AutoRepeatInALaterFrameIsNoNewPress", {press(KeyX), frame_end, press(KeyX)}, inputs({KeyX}), {}, {}},
    {"AReleaseOfAnInputNotHeldIsIgnored",
     {press(KeyZ), frame_end, release(KeyX), release(MouseRight)},
     inputs({KeyZ}),
     {},
     {}},
    {"AReleaseSeenInALaterFrame", {press(MouseRight), frame_end, release(MouseRight)}, {}, {}, inputs({MouseRight})},
    {"ReleasedAndPressedAgainInOneFrame",
     {press(KeySpace), frame_end, release(KeySpace), press(KeySpace)},
     inputs({KeySpace}),
     inputs({KeySpace}),
     inputs({KeySpace})},
    {"FocusLossReleasesEverythingHeld",
     {press(MouseLeft), press(KeySpace), press(KeyZ), frame_end, release(KeyZ), frame_end, focus_lost},
     {},
     {},
     inputs({MouseLeft, KeySpace})},
    {"AnUpAfterTheFocusLossIsIgnored", {press(KeyX), frame_end, focus_lost, frame_end, release(KeyX)}, {}, {}, {}},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, FrameInputTest, ::testing::ValuesIn(translation_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix
