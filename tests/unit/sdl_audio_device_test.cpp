// The SDL2 audio device through SDL's own stand-ins for hardware: the disk driver, which writes what it
// is given to a file, and a driver name that does not exist, which makes opening fail.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/sdl/sdl_audio_device.hpp"

namespace tessarix {
namespace {

// A recognisable signal: each sample says which frame and channel it is.
float signal_sample(std::uint64_t frame, int channel) {
    return static_cast<float>(frame % 4096) / 4096.0f - (channel == 0 ? 0.0f : 0.5f);
}

struct SignalSource {
    int channels = 2;
    std::uint64_t next_frame = 0;  // the device thread's alone until the device is closed
    std::atomic<int> pulls{0};
    std::atomic<int> odd_sizes{0};  // pulls whose size differed from the obtained buffer size
    std::atomic<int> expected_frames{0};
};

void pull_signal(void* user, float* out, int frames) {
    auto& source = *static_cast<SignalSource*>(user);
    if (frames != source.expected_frames.load()) source.odd_sizes.fetch_add(1);
    for (int f = 0; f < frames; ++f, ++source.next_frame) {
        for (int c = 0; c < source.channels; ++c) *out++ = signal_sample(source.next_frame, c);
    }
    source.pulls.fetch_add(1);
}

struct SdlAudioDeviceTest : ::testing::Test {
    void TearDown() override {
        device.close();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::filesystem::remove(file);
    }

    AudioDeviceRequest request() {
        AudioDeviceRequest wanted;
        wanted.pull = &pull_signal;
        wanted.user = &source;
        return wanted;
    }

    SignalSource source;
    SdlAudioDevice device;
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tessarix_sdl_audio_" + std::to_string(getpid()) + ".raw");
};

TEST_F(SdlAudioDeviceTest, PullsTheCallbackInTheRequestedFormatUntilClosed) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ASSERT_EQ(device.open(request()), std::nullopt);
    const int buffer_frames = device.buffer_frames();
    EXPECT_GT(buffer_frames, 0);
    source.expected_frames = buffer_frames;
    device.start();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (source.pulls.load() < 8 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    device.close();
    EXPECT_EQ(device.buffer_frames(), 0);
    const int pulls = source.pulls.load();
    ASSERT_GE(pulls, 8);
    EXPECT_EQ(source.odd_sizes.load(), 0);
    EXPECT_EQ(source.next_frame, static_cast<std::uint64_t>(pulls) * static_cast<std::uint64_t>(buffer_frames));

    // What reached the "hardware": the signal itself, 32-bit floats, two channels, nothing converted. SDL
    // writes silence while the device is paused, between opening and starting; the signal follows it.
    std::ifstream written(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    std::size_t silent = 0;
    while (silent + 1 < samples.size() && samples[silent] == 0.0f && samples[silent + 1] == 0.0f) silent += 2;
    const std::size_t frames = (samples.size() - silent) / 2;
    ASSERT_GE(frames, static_cast<std::size_t>(buffer_frames));
    std::size_t differing = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            differing += samples[silent + f * 2 + static_cast<std::size_t>(c)] != signal_sample(f, c) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST_F(SdlAudioDeviceTest, OpeningFailsWithSdlsDescriptionAndLeavesTheDeviceClosed) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    const std::optional<std::string> error = device.open(request());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("no_such_driver"), std::string::npos) << *error;
    EXPECT_EQ(device.buffer_frames(), 0);
    device.start();
    device.close();
    EXPECT_EQ(source.pulls.load(), 0);

    // Closed again, the same device opens once the output exists.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    EXPECT_EQ(device.open(request()), std::nullopt);
}

TEST_F(SdlAudioDeviceTest, ARequestWithoutACallbackIsRefused) {
    AudioDeviceRequest wanted = request();
    wanted.pull = nullptr;
    EXPECT_TRUE(device.open(wanted).has_value());
    EXPECT_EQ(device.buffer_frames(), 0);
}

}  // namespace
}  // namespace tessarix
