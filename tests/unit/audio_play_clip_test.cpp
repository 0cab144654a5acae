// play_clip with a handle no load returned: the game would dereference nothing, so it is refused with an
// exception that nothing catches, which ends the program through the fatal report.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "audio/audio_layer.hpp"
#include "audio/mixer.hpp"

namespace tessarix {
namespace {

void expect_refused(ClipHandle clip) {
    try {
        play_clip(clip, false, 1.0f);
        ADD_FAILURE() << "the handle was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "play_clip was given a ClipHandle that no load returned");
    }
}

TEST(PlayClip, RefusesADefaultHandleLoudly) { expect_refused(ClipHandle{}); }

TEST(PlayClip, RefusesAnIndexItsLayerNeverLoaded) {
    AudioLayer layer;
    expect_refused(ClipHandle{&layer, 0});
    Playback* queued = nullptr;
    EXPECT_FALSE(layer.mixer->starts.try_pop(queued)) << "a refused play reached the mixer";
}

}  // namespace
}  // namespace tessarix
