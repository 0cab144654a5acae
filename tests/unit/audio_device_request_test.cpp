// What every audio device accepts, seen through the null device: the game's own request opens, a request
// with a field out of range is refused with a message naming that field, and the device stays closed.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_layer.hpp"
#include "platform/null_audio_device.hpp"

namespace tessarix {
namespace {

// Opens null devices with requests made from a good one and checks both the answer and the device
// afterwards. An accepted request gives no error and the device reports the requested buffer size;
// a refused one gives a message and the size reads 0. This callback writes nothing and serves only
// as a non-null pointer, since no device here is started or pulled.
void silence(void*, float*, int) {}

// Each field is in range, so a case that changes one field is judged on that field alone.
AudioDeviceRequest full_request() {
    AudioDeviceRequest request;
    request.sample_rate = 48000;
    request.channel_count = 2;
    request.buffer_frames = 256;
    request.pull = &silence;
    return request;
}

TEST(AudioDeviceRequest, TheGamesOwnRequestOpens) {
    AudioLayer audio;
    NullAudioDevice device;
    EXPECT_EQ(device.open(audio_device_request(audio)), std::nullopt);
    EXPECT_EQ(device.buffer_frames(), audio_device_request(audio).buffer_frames);
}

TEST(AudioDeviceRequest, EachFieldIsCheckedAtItsLimits) {
    struct Case {
        const char* what;
        void (*change)(AudioDeviceRequest&);
        const char* problem;  // empty: accepted
    };
    // The ranges are tried on both sides of their limits: 8000 Hz opens and 7999 does not, 65535
    // frames open and 65536 do not. The unfilled request keeps a callback, so that its message is
    // about the channels and not about the callback.
    const Case cases[] = {
        {"no callback", [](AudioDeviceRequest& r) { r.pull = nullptr; }, "callback"},
        {"an unfilled request", [](AudioDeviceRequest& r) { r = AudioDeviceRequest{.pull = &silence}; }, "channels"},
        {"mono", [](AudioDeviceRequest& r) { r.channel_count = 1; }, ""},
        {"7.1", [](AudioDeviceRequest& r) { r.channel_count = 8; }, ""},
        {"nine channels", [](AudioDeviceRequest& r) { r.channel_count = 9; }, "1 to 8 channels, not 9"},
        {"no channel", [](AudioDeviceRequest& r) { r.channel_count = 0; }, "channels, not 0"},
        {"8 kHz", [](AudioDeviceRequest& r) { r.sample_rate = 8000; }, ""},
        {"384 kHz", [](AudioDeviceRequest& r) { r.sample_rate = 384000; }, ""},
        {"a rate below 8 kHz", [](AudioDeviceRequest& r) { r.sample_rate = 7999; }, "Hz, not 7999"},
        {"a rate above 384 kHz", [](AudioDeviceRequest& r) { r.sample_rate = 384001; }, "Hz, not 384001"},
        {"a one-frame buffer", [](AudioDeviceRequest& r) { r.buffer_frames = 1; }, ""},
        {"the longest buffer", [](AudioDeviceRequest& r) { r.buffer_frames = 65535; }, ""},
        {"an empty buffer", [](AudioDeviceRequest& r) { r.buffer_frames = 0; }, "frames per buffer, not 0"},
        {"a buffer past 16 bits", [](AudioDeviceRequest& r) { r.buffer_frames = 65536; },
         "frames per buffer, not 65536"},
    };
    for (const Case& c : cases) {
        AudioDeviceRequest request = full_request();
        c.change(request);
        // A new device for each case, so the 0 expected after a refusal cannot be mixed up with
        // the result of an earlier case.
        NullAudioDevice device;
        const auto error = device.open(request);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(error, std::nullopt) << c.what;
            EXPECT_EQ(device.buffer_frames(), request.buffer_frames) << c.what;
        } else {
            ASSERT_TRUE(error.has_value()) << c.what;
            // Looks for a fragment, so the rest of the wording may change while the field, and for
            // the numeric limits the refused value, must still be named.
            EXPECT_NE(error->find(c.problem), std::string::npos) << c.what << ": " << *error;
            EXPECT_EQ(device.buffer_frames(), 0) << c.what;
        }
    }
}

}  // namespace
}  // namespace tessarix
