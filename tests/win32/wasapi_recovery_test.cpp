// The WASAPI output on hand-made endpoints offering the low-latency shared mode: a stream that breaks is
// replaced by one on the default endpoint, the mixer is pulled unheard while there is no endpoint, a new default
// endpoint is followed, and a failure of the very first open still fails open().
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The device is asked for this rate, and the no-endpoint test uses it to turn elapsed seconds into
// frames: 2.5 s of playing is 120000 frames.
constexpr int sample_rate = 48000;

// The tests poll this count while the device is pulling, hence the atomic.
struct PullLog {
    std::atomic<long long> frames{0};
};

// The count goes up by frames, not samples, so it can be compared directly with a client's
// frames_written.
void record_pull(void* user, float* out, int frames) {
    std::fill_n(out, static_cast<std::size_t>(frames) * FakeAudioClient::channel_count, 0.25f);
    static_cast<PullLog*>(user)->frames += frames;
}

// The tests plant a fault in the fakes, then poll counters until the device has reacted or time
// runs out. The fixture keeps its own reference to each fake, so counters and reference counts can
// still be read after the device has let go.
class WasapiRecoveryTest : public ::testing::Test {
protected:
    WasapiRecoveryTest() {
        make_fake(endpoints_);
        make_fake(speakers_, engine_);
        make_fake(headset_, engine_);
        set_default(speakers_.get());
    }

    // The device has to be closed first, because the counts below are only settled once it has
    // given back what it held. This also runs after a failed open, so a startup that stops half
    // way is checked for leftovers too.
    void TearDown() override {
        ASSERT_TRUE(close_device()) << "close() did not return";
        EXPECT_FALSE(endpoints_->has_listener()) << "the default-device listener is still registered";
        EXPECT_EQ(endpoints_->references(), 1u) << "the enumerator was not released";
        for (FakeEndpoint* endpoint : {speakers_.get(), headset_.get()}) {
            // One reference is the fixture's own, and the current default has a second one. With
            // the headset as default the speakers should stand at 1 and the headset at 2; with no
            // default both stand at 1.
            EXPECT_EQ(endpoint->references(), endpoint == current_default_ ? 2u : 1u) << "an endpoint was not released";
            for (FakeAudioClient* client : endpoint->clients()) {
                // The one remaining reference is not the device's: it keeps a finished client
                // readable for the tests.
                EXPECT_EQ(client->references(), 1u) << "an audio client was not released";
            }
        }
    }

    // Returns nothing on success and the error text otherwise. The device is built here, so a
    // startup fault has to be planted before this call.
    std::optional<std::string> open_device() {
        device_ = std::make_unique<WasapiAudioDevice>([this](IMMDeviceEnumerator** endpoints) {
            *endpoints = nullptr;
            if (FAILED(factory_result_)) return factory_result_;
            // By COM's rule for out-parameters the caller receives a reference of its own to
            // release, which is why TearDown expects the enumerator back at 1.
            endpoints_->AddRef();
            *endpoints = endpoints_.get();
            return S_OK;
        });
        AudioDeviceRequest request;
        request.sample_rate = sample_rate;
        request.channel_count = FakeAudioClient::channel_count;
        // Only a wish: the device reports the size of the endpoint's buffer instead, as the first
        // test checks.
        request.buffer_frames = 256;
        request.pull = &record_pull;
        request.user = &pulls_;
        return device_->open(request);
    }

    // Opens and starts the device and waits for the speakers' first client to play.
    void start_on_speakers() {
        const auto error = open_device();
        ASSERT_FALSE(error) << *error;
        device_->start();
        ASSERT_TRUE(eventually([&] { return played(speakers_.get(), 0); })) << "the speakers never played";
    }

    // Tests change the default through here and not on the fake directly, since TearDown works out
    // the expected reference counts from current_default_. A test that wants the device told of
    // the change sends the notification itself.
    void set_default(FakeEndpoint* endpoint) {
        endpoints_->set_default(endpoint);
        current_default_ = endpoint;
    }

    // Whether the endpoint's `index`th client has written anything.
    static bool played(FakeEndpoint* endpoint, int index) {
        // Clients are numbered in the order of activation, so index 1 is the first replacement. A
        // client that does not exist yet counts as not played, which lets a test poll for it
        // before the device has reopened.
        const FakeAudioClient* client = endpoint->client(index);
        return client != nullptr && client->frames_written > 0;
    }

    // Pulled from the mixer but written to no client: what went unheard.
    long long unheard_frames() {
        // Broken clients are included, as what they took was heard. The written counts are summed
        // before the pull count is read, so a refill in between can only raise the result. With
        // 960 frames pulled and 720 written, 240 went unheard.
        long long written = 0;
        for (FakeEndpoint* endpoint : {speakers_.get(), headset_.get()}) {
            for (const FakeAudioClient* client : endpoint->clients()) written += client->frames_written;
        }
        return pulls_.frames - written;
    }

    // Closes on a helper thread, so that a close that hangs fails the test rather than the whole run.
    bool close_device() {
        // A test may close the device itself; the call from TearDown then finds nothing left to
        // do.
        if (device_ == nullptr) return true;
        // The helper thread holds its own share of the flag, so the flag does not depend on this
        // function's stack.
        auto closed = std::make_shared<std::atomic<bool>>(false);
        std::thread closer([device = device_.get(), closed] {
            device->close();
            *closed = true;
        });
        if (!eventually([&] { return closed->load(); }, 10s)) {
            std::fputs("close() of the WASAPI device hangs; giving up on the test program\n", stderr);
            std::fflush(stderr);
            std::_Exit(1);  // the stuck thread still uses this fixture's fakes
        }
        // The flag is set as the thread's last step, so the join is short. The device is destroyed
        // only after it, when no thread is inside close() any more.
        closer.join();
        device_.reset();
        return true;
    }

    FakeEngine engine_;
    ComRef<FakeEndpoints> endpoints_;
    ComRef<FakeEndpoint> speakers_;
    ComRef<FakeEndpoint> headset_;
    FakeEndpoint* current_default_ = nullptr;
    HRESULT factory_result_ = S_OK;
    PullLog pulls_;
    // Declared last and so destroyed first, before the fakes and the pull log it points to.
    std::unique_ptr<WasapiAudioDevice> device_;
};

TEST_F(WasapiRecoveryTest, PlaysOnTheDefaultEndpointWithItsBufferSize) {
    start_on_speakers();
    EXPECT_EQ(device_->buffer_frames(), static_cast<int>(FakeAudioClient::buffer_frames));
    EXPECT_TRUE(device_->stream_timing().low_latency);
    EXPECT_TRUE(endpoints_->has_listener()) << "nobody listens for a new default endpoint";
    EXPECT_EQ(speakers_->activations(), 1);
    EXPECT_EQ(headset_->activations(), 0);
}

// Where a stream can break: each step of the refill, the start, or an engine that stops signalling.
enum class FaultPoint { Padding, GetBuffer, ReleaseBuffer, Start, EngineSilence };

// The name becomes part of the test's name, so it must be unique in its table and made of letters,
// digits or underscores.
struct StreamFault {
    const char* name;
    FaultPoint point;
    HRESULT error;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the row as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const StreamFault& row) { return out << row.name; }

// The silent engine carries S_OK because no call fails there: the missing signal is all the device
// has to go by. The GetBuffer row uses a code other than a lost device, which must lead to a new
// stream as well.
const StreamFault stream_faults[] = {
    {"PaddingInvalidated", FaultPoint::Padding, AUDCLNT_E_DEVICE_INVALIDATED},
    {"GetBufferFails", FaultPoint::GetBuffer, AUDCLNT_E_BUFFER_ERROR},
    {"ReleaseBufferInvalidated", FaultPoint::ReleaseBuffer, AUDCLNT_E_DEVICE_INVALIDATED},
    {"StartInvalidated", FaultPoint::Start, AUDCLNT_E_DEVICE_INVALIDATED},
    {"EngineFallsSilent", FaultPoint::EngineSilence, S_OK},
};

class WasapiStreamFaultTest : public WasapiRecoveryTest, public ::testing::WithParamInterface<StreamFault> {};

TEST_P(WasapiStreamFaultTest, TheDefaultEndpointIsActivatedAgainAndPlayedOn) {
    const StreamFault& fault = GetParam();
    // This fault goes on the endpoint before the open, as there is no client yet to put it on. The
    // open itself must still succeed; the failure comes with start().
    if (fault.point == FaultPoint::Start) speakers_->next_start_result = fault.error;
    const auto error = open_device();
    ASSERT_FALSE(error) << *error;
    device_->start();
    FakeAudioClient& broken = *speakers_->client(0);
    if (fault.point != FaultPoint::Start) {
        ASSERT_TRUE(eventually([&] { return played(speakers_.get(), 0); })) << "the speakers never played";
        switch (fault.point) {
            case FaultPoint::Padding: broken.padding_result = fault.error; break;
            case FaultPoint::GetBuffer: broken.get_buffer_result = fault.error; break;
            case FaultPoint::ReleaseBuffer: broken.release_buffer_result = fault.error; break;
            case FaultPoint::EngineSilence: broken.engine_silent = true; break;
            case FaultPoint::Start: break;
        }
    }

    ASSERT_TRUE(eventually([&] { return played(speakers_.get(), 1); }))
        << "no new client played; activations: " << speakers_->activations();
    // The reference taken above is still good here, since the endpoint keeps its clients after the
    // device has released them.
    EXPECT_EQ(broken.references(), 1u) << "the broken client is still held";
    EXPECT_TRUE(speakers_->client(1)->initialization().shared_stream) << "the new stream is not a low-latency one";
    const long long pulled = pulls_.frames;
    EXPECT_TRUE(eventually([&] { return pulls_.frames > pulled; })) << "the mixer is no longer pulled";
}

INSTANTIATE_TEST_SUITE_P(Faults, WasapiStreamFaultTest, ::testing::ValuesIn(stream_faults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WasapiRecoveryTest, WithNoEndpointTheMixerIsPulledInRealTimeAndTheEndpointLookedForOnceASecond) {
    start_on_speakers();
    // The default goes away before the stream breaks. The other way round, the device could reopen
    // the speakers in between.
    set_default(nullptr);
    const Clock::time_point lost_at = Clock::now();
    const long long unheard_before = unheard_frames();
    const int lookups_before = endpoints_->default_lookups;
    speakers_->client(0)->padding_result = AUDCLNT_E_DEVICE_INVALIDATED;

    // Three more lookups and a second of audio pulled unheard.
    ASSERT_TRUE(eventually([&] {
        return endpoints_->default_lookups >= lookups_before + 3 && unheard_frames() - unheard_before >= sample_rate;
    })) << "lookups: "
        << endpoints_->default_lookups - lookups_before
        << ", frames pulled unheard: " << unheard_frames() - unheard_before;
    const long long unheard = unheard_frames() - unheard_before;
    const int lookups = endpoints_->default_lookups - lookups_before;
    // The clock is read after both counts, so the time covers everything counted. At 2.5 s the
    // limits are 120000 frames plus one buffer, and 2 + 2 = 4 lookups: one at the loss, one for
    // each full second, and one to spare.
    const double seconds = std::chrono::duration<double>(Clock::now() - lost_at).count();

    // Never ahead of the clock (a refill in flight may count as unheard), and never a busy loop of lookups.
    EXPECT_LE(unheard, static_cast<long long>(seconds * sample_rate) + FakeAudioClient::buffer_frames)
        << "pulled faster than an endpoint plays, over " << seconds << " s";
    EXPECT_LE(lookups, static_cast<int>(seconds) + 2) << "looked for an endpoint more than once a second";
    EXPECT_EQ(speakers_->client(0)->references(), 1u) << "the broken client is still held";
    // Closing has to work in this state too, while the device has no stream and is between
    // lookups.
    EXPECT_TRUE(close_device());
}

TEST_F(WasapiRecoveryTest, AnEndpointThatAppearsIsPlayedOn) {
    start_on_speakers();
    set_default(nullptr);
    const int lookups_before = endpoints_->default_lookups;
    speakers_->client(0)->padding_result = AUDCLNT_E_DEVICE_INVALIDATED;
    // Both lookups came after the default was removed, so the device has already come up empty
    // before the headset appears. No notification is sent here: the repeated lookup has to find
    // it.
    ASSERT_TRUE(eventually([&] { return endpoints_->default_lookups >= lookups_before + 2; }))
        << "the device stopped looking for an endpoint";

    set_default(headset_.get());
    EXPECT_TRUE(eventually([&] { return played(headset_.get(), 0); })) << "the headset was never played on";
}

struct DefaultChange {
    const char* name;
    EDataFlow flow;
    ERole role;
    bool moves;
};

std::ostream& operator<<(std::ostream& out, const DefaultChange& row) { return out << row.name; }

// Windows keeps a default for each pair of flow and role. The last two rows each differ from the
// game's pair in one of the two.
const DefaultChange default_changes[] = {
    {"ConsoleRender", eRender, eConsole, true},
    {"CommunicationsRender", eRender, eCommunications, false},
    {"ConsoleCapture", eCapture, eConsole, false},
};

class WasapiDefaultChangeTest : public WasapiRecoveryTest, public ::testing::WithParamInterface<DefaultChange> {};

TEST_P(WasapiDefaultChangeTest, OnlyANewConsoleRenderDefaultMovesTheOutput) {
    const DefaultChange& change = GetParam();
    start_on_speakers();
    FakeAudioClient& playing = *speakers_->client(0);
    // The headset becomes the default for the notified role; the game's (console render) changes only when
    // that is the role notified.
    if (change.moves) set_default(headset_.get());
    // The new default is already in place, so a device that looks it up as soon as it is told
    // finds the headset and not the speakers.
    ASSERT_TRUE(endpoints_->notify_default_changed(change.flow, change.role, L"headset"))
        << "no listener for default-endpoint changes";

    if (change.moves) {
        EXPECT_TRUE(eventually([&] { return played(headset_.get(), 0); })) << "the output did not move to the headset";
        // Polled rather than checked once, so the test does not depend on whether the old client
        // is released before or after the headset first plays.
        EXPECT_TRUE(eventually([&] { return playing.references() == 1u; })) << "the speakers' client is still held";
        return;
    }
    // A change the device acted on would be seen before the next refill, and would reopen the speakers: a
    // few more refills of the same client show it was let pass.
    const long long written = playing.frames_written;
    ASSERT_TRUE(eventually([&] { return playing.frames_written >= written + 3 * FakeAudioClient::buffer_frames; }))
        << "the speakers stopped playing";
    EXPECT_EQ(speakers_->activations(), 1) << "the speakers were reopened";
    // More than the endpoint's own reference means the device still holds the client.
    EXPECT_GT(playing.references(), 1u) << "the playing client was let go";
}

INSTANTIATE_TEST_SUITE_P(Changes, WasapiDefaultChangeTest, ::testing::ValuesIn(default_changes),
                         [](const auto& info) { return std::string(info.param.name); });

enum class StartupFault { NoEnumerator, NoEndpoint, ActivateFails, InitializeFails };

struct StartupFailure {
    const char* name;
    StartupFault fault;
    const char* step;
};

std::ostream& operator<<(std::ostream& out, const StartupFailure& row) { return out << row.name; }

const StartupFailure startup_failures[] = {
    {"NoEnumerator", StartupFault::NoEnumerator, "creating the device enumerator: "},
    {"NoEndpoint", StartupFault::NoEndpoint, "finding the default audio endpoint: "},
    {"ActivateFails", StartupFault::ActivateFails, "activating the audio client: "},
    {"InitializeFails", StartupFault::InitializeFails, "initialising the audio stream: "},
};

class WasapiStartupFailureTest : public WasapiRecoveryTest, public ::testing::WithParamInterface<StartupFailure> {};

TEST_P(WasapiStartupFailureTest, FailsOpenWithTheStepAndTheSystemsWords) {
    const StartupFailure& failure = GetParam();
    switch (failure.fault) {
        case StartupFault::NoEnumerator: factory_result_ = REGDB_E_CLASSNOTREG; break;
        case StartupFault::NoEndpoint: set_default(nullptr); break;
        case StartupFault::ActivateFails: speakers_->activate_result = E_ACCESSDENIED; break;
        case StartupFault::InitializeFails: speakers_->initialize_result = AUDCLNT_E_UNSUPPORTED_FORMAT; break;
    }
    const auto error = open_device();
    ASSERT_TRUE(error) << "open() succeeded without an endpoint";
    // A search from the end limited to position 0 matches only at the start, so this asks whether
    // the error begins with the step. The next check wants something after it but leaves the
    // wording open, as the system supplies it.
    EXPECT_EQ(error->rfind(failure.step, 0), 0u) << *error;
    EXPECT_GT(error->size(), std::string(failure.step).size()) << *error;
    EXPECT_EQ(device_->buffer_frames(), 0);
    EXPECT_EQ(pulls_.frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, WasapiStartupFailureTest, ::testing::ValuesIn(startup_failures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix::test
