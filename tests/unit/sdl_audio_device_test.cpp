// The SDL2 audio device through SDL's own stand-ins for hardware: the disk driver, which writes what it
// is given to a file (or loses its output writing to /dev/full), and a driver name that does not exist,
// which makes opening fail.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

#include "audio/audio_format.hpp"
#include "shell/sdl/sdl_audio_device.hpp"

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
        wanted.sample_rate = audio_sample_rate;
        wanted.channel_count = audio_channel_count;
        wanted.buffer_frames = 256;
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

// Losing the output for real: the disk driver writing to /dev/full fails, and SDL reports the device
// removed, as it does when a sound server goes away. The device is then driven the way the shell drives
// it, on a clock the test sets.
struct SdlAudioRecoveryTest : SdlAudioDeviceTest {
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
        ASSERT_EQ(device.open(request()), std::nullopt);
        device.start();
    }

    // What the shell does each frame: the pending events, then the output's upkeep.
    void frame(double now) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) device.take_event(event);
        device.keep_output(now);
    }

    // Runs frames at `now` until the condition holds or 20 s have gone by.
    bool frames_until(double now, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            frame(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The output lost and the first attempt at the default output failed: no driver can open it.
    void lose_output(double now) {
        setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
        ASSERT_TRUE(frames_until(now, [&] { return device.output_lost(); })) << "SDL never reported the output gone";
        EXPECT_EQ(device.buffer_frames(), 0);
    }

    void let_output_open_again() {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }

    // SDL's thread pulls the signal into the file: the output is back and started.
    bool output_plays() {
        const int pulls = source.pulls.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            if (source.pulls.load() >= pulls + 4 && std::filesystem::file_size(file, ignored) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(SdlAudioRecoveryTest, ARemovedOutputIsOpenedAgainAtOnceAndKeepsPlaying) {
    let_output_open_again();
    // Nothing reaches the file until the output writing to /dev/full is replaced by one writing there.
    ASSERT_TRUE(frames_until(10.0, [&] {
        std::error_code ignored;
        return std::filesystem::file_size(file, ignored) > 0;
    })) << "the output was not opened again after SDL reported it gone";
    EXPECT_FALSE(device.output_lost());
    EXPECT_GT(device.buffer_frames(), 0);
    EXPECT_TRUE(output_plays());
}

TEST_F(SdlAudioRecoveryTest, WithoutAnOutputTheGameThreadPullsInRealTimeAndRetriesEachSecond) {
    lose_output(100.0);
    ASSERT_FALSE(HasFatalFailure());
    // From here on only the calling thread pulls, exactly the frames the clock says (times in binary
    // fractions of a second, so that no frame is left over).
    const std::uint64_t lost_at = source.next_frame;
    device.keep_output(100.5);
    EXPECT_EQ(source.next_frame - lost_at, 24000u);

    let_output_open_again();
    device.keep_output(100.875);
    EXPECT_TRUE(device.output_lost()) << "tried again before a second had passed";
    EXPECT_EQ(source.next_frame - lost_at, 42000u);

    device.keep_output(101.0);
    EXPECT_FALSE(device.output_lost()) << "not tried again after a second";
    EXPECT_EQ(source.next_frame - lost_at, 48000u);
    EXPECT_TRUE(output_plays());
}

TEST_F(SdlAudioRecoveryTest, AnOutputDeviceArrivingIsTriedAtOnceAndACaptureDeviceIsNot) {
    lose_output(100.0);
    ASSERT_FALSE(HasFatalFailure());
    let_output_open_again();

    SDL_Event arrival{};
    arrival.type = SDL_AUDIODEVICEADDED;
    arrival.adevice.iscapture = 1;
    device.take_event(arrival);
    device.keep_output(100.2);
    EXPECT_TRUE(device.output_lost()) << "a microphone arriving is no output to play on";

    arrival.adevice.iscapture = 0;
    device.take_event(arrival);
    device.keep_output(100.3);
    EXPECT_FALSE(device.output_lost());
    EXPECT_TRUE(output_plays());
}

TEST_F(SdlAudioRecoveryTest, ClosingWhileTheOutputIsLostStopsPullingAndAllowsOpeningAgain) {
    lose_output(100.0);
    ASSERT_FALSE(HasFatalFailure());
    device.close();
    EXPECT_FALSE(device.output_lost());
    const std::uint64_t closed_at = source.next_frame;
    device.keep_output(105.0);
    EXPECT_EQ(source.next_frame, closed_at);

    let_output_open_again();
    ASSERT_EQ(device.open(request()), std::nullopt);
    device.start();
    EXPECT_TRUE(output_plays());
}

}  // namespace
}  // namespace tessarix
