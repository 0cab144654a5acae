// Which shared mode the WASAPI output opens in on hand-made endpoints (the low-latency one at the mixer's block
// where the engine offers such a period, the classic one with the buffer the engine sizes otherwise, and after
// any refusal short of a lost endpoint), and the period, buffer and latency the device reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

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
    FakeEnginePeriods periods{};
    bool offers_low_latency = true;
    HRESULT engine_period_result = S_OK;
    HRESULT shared_stream_result = S_OK;
    HRESULT device_period_result = S_OK;
    UINT32 held_period_frames = 0;
    bool low_latency = true;
    UINT32 asked_period = 0;  // InitializeSharedAudioStream's, for a low-latency stream
    int period_frames = 0;    // reported
    int activations = 1;      // a client that went through an initialisation is not initialised again
};

std::ostream& operator<<(std::ostream& out, const Opening& row) { return out << row.name; }

// The classic stream's period as the fake's GetDevicePeriod reports it (10 ms).
constexpr int classic_period = 480;

const Opening openings[] = {
    // Fundamental 16, minimum 144: the first multiple of 16 from the mixer's 240-frame block.
    {.name = "LowLatencyOffered", .asked_period = 240, .period_frames = 240},
    {.name = "SmallBuffersOf128Frames",
     .periods = {.default_period = 480, .fundamental_period = 128, .min_period = 128, .max_period = 480},
     .asked_period = 256,
     .period_frames = 256},
    {.name = "MinimumLongerThanTheBlock",
     .periods = {.default_period = 480, .fundamental_period = 16, .min_period = 480, .max_period = 480},
     .asked_period = 480,
     .period_frames = 480},
    {.name = "NoPeriodAsLongAsTheBlock",
     .periods = {.default_period = 192, .fundamental_period = 16, .min_period = 64, .max_period = 192},
     .low_latency = false,
     .period_frames = classic_period},
    {.name = "NoFundamentalPeriod",
     .periods = {.default_period = 480, .fundamental_period = 0, .min_period = 144, .max_period = 480},
     .low_latency = false,
     .period_frames = classic_period},
    {.name = "EngineHeldAtALongerPeriod", .held_period_frames = 480, .asked_period = 240, .period_frames = 480},
    {.name = "EngineHeldAtAShorterPeriod", .held_period_frames = 144, .asked_period = 240, .period_frames = 144},
    {.name = "NoAudioClient3", .offers_low_latency = false, .low_latency = false, .period_frames = classic_period},
    // Wine 8's IAudioClient3.
    {.name = "EnginePeriodNotImplemented",
     .engine_period_result = E_NOTIMPL,
     .low_latency = false,
     .period_frames = classic_period},
    {.name = "EnginePeriodicityLocked",
     .shared_stream_result = AUDCLNT_E_ENGINE_PERIODICITY_LOCKED,
     .low_latency = false,
     .period_frames = classic_period,
     .activations = 2},
    {.name = "FormatNotTheEngines",
     .shared_stream_result = AUDCLNT_E_UNSUPPORTED_FORMAT,
     .low_latency = false,
     .period_frames = classic_period,
     .activations = 2},
    {.name = "NoDevicePeriodEither",
     .offers_low_latency = false,
     .device_period_result = E_NOTIMPL,
     .low_latency = false,
     .period_frames = 0},
};

// What the classic stream asks for: event-driven shared mode, with neither a buffer duration nor a period, so
// that the engine sizes the buffer from its own period.
void expect_classic_request(const FakeInitialization& asked) {
    EXPECT_FALSE(asked.shared_stream);
    EXPECT_EQ(asked.share_mode, AUDCLNT_SHAREMODE_SHARED);
    EXPECT_NE(asked.flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0u);
    EXPECT_EQ(asked.buffer_duration, 0);
    EXPECT_EQ(asked.periodicity, 0);
}

class WasapiOpeningTest : public WasapiSharedModeTest, public ::testing::WithParamInterface<Opening> {};

TEST_P(WasapiOpeningTest, OpensInTheBestSharedModeOfferedAndReportsWhatItGot) {
    const Opening& opening = GetParam();
    speakers_->set_engine_periods(opening.periods);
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
    if (opening.low_latency) {
        EXPECT_TRUE(asked.shared_stream);
        EXPECT_EQ(asked.flags, DWORD{AUDCLNT_STREAMFLAGS_EVENTCALLBACK});
        EXPECT_EQ(asked.period_frames, opening.asked_period);
    } else {
        expect_classic_request(asked);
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

// Where the low-latency stream can be refused: asking for the engine's periods, initialising it, and the steps
// after a successful initialisation (SetEventHandle, the last of them).
enum class RefusalPoint { EnginePeriod, SharedStream, AfterTheSharedStream };

struct Refusal {
    const char* name;
    RefusalPoint point;
    int activations;  // a second client once the first went through an initialisation
};

const Refusal refusal_points[] = {
    {"EnginePeriod", RefusalPoint::EnginePeriod, 1},
    {"SharedStream", RefusalPoint::SharedStream, 2},
    {"AfterTheSharedStream", RefusalPoint::AfterTheSharedStream, 2},
};

struct RefusalCode {
    const char* name;
    HRESULT code;
};

std::ostream& operator<<(std::ostream& out, const Refusal& row) { return out << row.name; }
std::ostream& operator<<(std::ostream& out, const RefusalCode& row) { return out << row.name; }

const RefusalCode refusal_codes[] = {
    {"Fail", E_FAIL},
    {"NotImplemented", E_NOTIMPL},
    {"OutOfMemory", E_OUTOFMEMORY},
    {"InvalidArgument", E_INVALIDARG},
    {"CpuUsageExceeded", AUDCLNT_E_CPUUSAGE_EXCEEDED},
    {"PeriodicityLocked", AUDCLNT_E_ENGINE_PERIODICITY_LOCKED},
    {"FormatLocked", AUDCLNT_E_ENGINE_FORMAT_LOCKED},
    {"UnsupportedFormat", AUDCLNT_E_UNSUPPORTED_FORMAT},
    {"InvalidDevicePeriod", AUDCLNT_E_INVALID_DEVICE_PERIOD},
    {"ServiceNotRunning", AUDCLNT_E_SERVICE_NOT_RUNNING},
    {"UnknownCode", MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x7a11)},
};

void refuse_low_latency(FakeEndpoint& endpoint, RefusalPoint point, HRESULT code) {
    switch (point) {
        case RefusalPoint::EnginePeriod: endpoint.engine_period_result = code; break;
        case RefusalPoint::SharedStream: endpoint.shared_stream_result = code; break;
        case RefusalPoint::AfterTheSharedStream: endpoint.shared_stream_event_result = code; break;
    }
}

class WasapiRefusalTest : public WasapiSharedModeTest,
                          public ::testing::WithParamInterface<std::tuple<Refusal, RefusalCode>> {};

TEST_P(WasapiRefusalTest, AnyRefusalOfTheLowLatencyStreamOpensTheClassicOne) {
    const auto& [refusal, code] = GetParam();
    refuse_low_latency(*speakers_.get(), refusal.point, code.code);

    const auto error = open_device();
    ASSERT_FALSE(error) << *error;
    ASSERT_EQ(speakers_->activations(), refusal.activations);
    const FakeAudioClient& client = *speakers_->client(refusal.activations - 1);
    ASSERT_TRUE(client.initialized());
    expect_classic_request(client.initialization());
    if (refusal.activations > 1) {
        EXPECT_EQ(speakers_->client(0)->references(), 1u) << "the refused client is still held";
    }
    const StreamTiming timing = device_->stream_timing();
    EXPECT_FALSE(timing.low_latency);
    EXPECT_EQ(timing.period_frames, classic_period);
    EXPECT_EQ(timing.buffer_frames, static_cast<int>(FakeAudioClient::buffer_frames));

    device_->start();
    EXPECT_TRUE(eventually([&] { return client.frames_written > 0; })) << "the classic stream never played";
}

INSTANTIATE_TEST_SUITE_P(Refusals, WasapiRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(refusal_points), ::testing::ValuesIn(refusal_codes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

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

// The same at the low-latency stream's other steps: a lost endpoint fails the open with the step it was lost at.
struct LostEndpoint {
    const char* name;
    RefusalPoint point;
    const char* step;
};

const LostEndpoint lost_endpoints[] = {
    {"AskingForTheEnginePeriod", RefusalPoint::EnginePeriod, "initialising the audio stream: "},
    {"AfterTheSharedStream", RefusalPoint::AfterTheSharedStream, "setting the buffer event: "},
};

class WasapiLostEndpointTest : public WasapiSharedModeTest, public ::testing::WithParamInterface<LostEndpoint> {};

TEST_P(WasapiLostEndpointTest, FailsTheOpenWithoutTryingTheClassicStream) {
    const LostEndpoint& lost = GetParam();
    refuse_low_latency(*speakers_.get(), lost.point, AUDCLNT_E_DEVICE_INVALIDATED);
    const auto error = open_device();
    ASSERT_TRUE(error) << "open() succeeded on an endpoint that is gone";
    EXPECT_EQ(error->rfind(lost.step, 0), 0u) << *error;
    EXPECT_EQ(speakers_->activations(), 1) << "the classic stream was tried";
    const FakeAudioClient& client = *speakers_->client(0);
    EXPECT_FALSE(client.initialized() && !client.initialization().shared_stream) << "the classic stream was tried";
    EXPECT_EQ(device_->stream_timing().buffer_frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, WasapiLostEndpointTest, ::testing::ValuesIn(lost_endpoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix::test
