// play_clip with a handle no load returned: the game would dereference nothing, so the program ends with
// the fatal report instead of crashing or playing nothing in silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio/audio_layer.hpp"
#include "platform/fatal.hpp"

namespace tessarix {
namespace {

const std::string refused = "play_clip was given a ClipHandle that no load returned";

TEST(PlayClip, RefusesADefaultHandleLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(play_clip(ClipHandle{}, false, 1.0f), ::testing::ExitedWithCode(fatal_exit_status), refused);
}

TEST(PlayClip, RefusesAnIndexItsLayerNeverLoaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AudioLayer layer;
    EXPECT_EXIT(play_clip(ClipHandle{&layer, 0}, false, 1.0f), ::testing::ExitedWithCode(fatal_exit_status), refused);
}

}  // namespace
}  // namespace tessarix
