// Which shared mode the WASAPI output opens in on hand-made endpoints (the low-latency one where offered, the
// classic one with the smallest buffer otherwise), and the period, buffer and latency the device reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "fake_audio_endpoints.hpp"
#include "shell/win32/wasapi_audio_device.hpp"

namespace tessarix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int sample_rate = 48000;
constexpr int wished_buffer_frames = 256;

void silent_pull(void*, float* out, int frames) {
    std::fill_n(out, static_cast<std::size_t>(frames) * FakeAudioClient::channel_count, 0.0f);
}

bool eventually(const std::function<bool()>& condition) {
    const Clock::time_point deadline = Clock::now() + 10s;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class WasapiSharedModeTest : public ::testing::Test {
protected:
    WasapiSharedModeTest() {
        make_fake(endpoints_);
        make_fake(speakers_, engine_);
        endpoints_->set_default(speakers_.get());
    }

    void TearDown() override {
        if (device_ != nullptr) device_->close();
        device_.reset();
        for (FakeAudioClient* client : speakers_->clients()) {
            EXPECT_EQ(client->references(), 1u) << "an audio client was not released";
        }
    }

    std::optional<std::string> open_device() {
        device_ = std::make_unique<WasapiAudioDevice>([this](IMMDeviceEnumerator** endpoints) {
            endpoints_->AddRef();
            *endpoints = endpoints_.get();
            return S_OK;
        });
        AudioDeviceRequest request;
        request.sample_rate = sample_rate;
        request.channel_count = FakeAudioClient::channel_count;
        request.buffer_frames = wished_buffer_frames;
        request.pull = &silent_pull;
        return device_->open(request);
    }

    FakeEngine engine_;
    ComRef<FakeEndpoints> endpoints_;
    ComRef<FakeEndpoint> speakers_;
    std::unique_ptr<WasapiAudioDevice> device_;
};

// An endpoint's offer, and the stream the output should end up with.
struct Opening {
    const char* name;
    bool offers_low_latency;
    HRESULT engine_period_result;
    HRESULT shared_stream_result;
    HRESULT device_period_result;
    UINT32 held_period_frames;
    bool low_latency;
    int period_frames;
    REFERENCE_TIME classic_wish;  // the classic Initialize's buffer duration
    int activations;              // a client refused by the engine is not initialised again
};

std::ostream& operator<<(std::ostream& out, const Opening& row) { return out << row.name; }

constexpr REFERENCE_TIME wish_from_request = 10'000'000LL * wished_buffer_frames / sample_rate;

const Opening openings[] = {
    {"LowLatencyOffered", true, S_OK, S_OK, S_OK, 0, true, 144, 0, 1},
    {"EngineHeldAtALongerPeriod", true, S_OK, S_OK, S_OK, 480, true, 480, 0, 1},
    {"NoAudioClient3", false, S_OK, S_OK, S_OK, 0, false, 480, FakeAudioClient::device_min_period, 1},
    // Wine 8's IAudioClient3.
    {"EnginePeriodNotImplemented", true, E_NOTIMPL, S_OK, S_OK, 0, false, 480, FakeAudioClient::device_min_period, 1},
    {"EnginePeriodicityLocked", true, S_OK, AUDCLNT_E_ENGINE_PERIODICITY_LOCKED, S_OK, 0, false, 480,
     FakeAudioClient::device_min_period, 2},
    {"FormatNotTheEngines", true, S_OK, AUDCLNT_E_UNSUPPORTED_FORMAT, S_OK, 0, false, 480,
     FakeAudioClient::device_min_period, 2},
    {"NoDevicePeriodEither", false, S_OK, S_OK, E_NOTIMPL, 0, false, 0, wish_from_request, 1},
};

class WasapiOpeningTest : public WasapiSharedModeTest, public ::testing::WithParamInterface<Opening> {};

TEST_P(WasapiOpeningTest, OpensInTheBestSharedModeOfferedAndReportsWhatItGot) {
    const Opening& opening = GetParam();
    speakers_->offers_low_latency = opening.offers_low_latency;
    speakers_->engine_period_result = opening.engine_period_result;
    speakers_->shared_stream_result = opening.shared_stream_result;
    speakers_->device_period_result = opening.device_period_result;
    speakers_->held_period_frames = opening.held_period_frames;

    const auto error = open_device();
    ASSERT_FALSE(error) << *error;
    ASSERT_EQ(speakers_->activations(), opening.activations);
    const FakeAudioClient& client = *speakers_->client(opening.activations - 1);
    ASSERT_TRUE(client.initialized());
    const FakeInitialization& asked = client.initialization();
    EXPECT_EQ(asked.shared_stream, opening.low_latency);
    if (opening.low_latency) {
        EXPECT_EQ(asked.flags, DWORD{AUDCLNT_STREAMFLAGS_EVENTCALLBACK});
        EXPECT_EQ(asked.period_frames, FakeAudioClient::engine_min_period);
    } else {
        EXPECT_EQ(asked.share_mode, AUDCLNT_SHAREMODE_SHARED);
        EXPECT_NE(asked.flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0u);
        EXPECT_EQ(asked.buffer_duration, opening.classic_wish);
        EXPECT_EQ(asked.periodicity, 0);
    }

    const StreamTiming timing = device_->stream_timing();
    EXPECT_EQ(timing.low_latency, opening.low_latency);
    EXPECT_EQ(timing.period_frames, opening.period_frames);
    EXPECT_EQ(timing.buffer_frames, static_cast<int>(FakeAudioClient::buffer_frames));
    EXPECT_EQ(timing.stream_latency, FakeAudioClient::stream_latency);
    EXPECT_EQ(device_->buffer_frames(), timing.buffer_frames);

    device_->start();
    EXPECT_TRUE(eventually([&] { return client.frames_written > 0; })) << "the stream opened never played";
}

INSTANTIATE_TEST_SUITE_P(Offers, WasapiOpeningTest, ::testing::ValuesIn(openings),
                         [](const auto& info) { return std::string(info.param.name); });

// An endpoint that goes away while the low-latency stream is set up is a failed open, as it is for the
// classic stream, and not a reason to try the classic one on it.
TEST_F(WasapiSharedModeTest, AnEndpointLostDuringTheLowLatencyOpenFailsIt) {
    speakers_->shared_stream_result = AUDCLNT_E_DEVICE_INVALIDATED;
    const auto error = open_device();
    ASSERT_TRUE(error) << "open() succeeded on an endpoint that is gone";
    EXPECT_EQ(error->rfind("initialising the audio stream: ", 0), 0u) << *error;
    EXPECT_EQ(speakers_->activations(), 1);
    EXPECT_FALSE(speakers_->client(0)->initialized()) << "the classic stream was tried";
    EXPECT_EQ(device_->stream_timing().buffer_frames, 0);
}

}  // namespace
}  // namespace tessarix::test
