// The game on PipeWire, both ways a player's game reaches it: through SDL's own PipeWire driver, as a player
// whose SDL picks it gets it, and through PipeWire's PulseAudio layer with no driver named, as a desktop's
// player gets it. Hits heard on a private PipeWire's sink, PipeWire and its session manager restarting under the
// game, the game playing on meanwhile, and hits heard again once a new sink is there. SDL's PipeWire driver
// reports nothing when its server goes away: its stream only stops asking for sound.
#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"
#include "harness/overlay_reader.hpp"
#include "harness/pipewire_server.hpp"
#include "harness/raw_audio_recording.hpp"
#include "hits_heard.hpp"

namespace tessarix::e2e {
namespace {

// How the game reaches PipeWire.
enum class PipeWireRoute { SdlDriver, PulseAudioLayer };

std::string route_name(PipeWireRoute route) {
    return route == PipeWireRoute::SdlDriver ? "SdlDriver" : "PulseAudioLayer";
}
void PrintTo(PipeWireRoute route, std::ostream* out) { *out << route_name(route); }

class PipeWireAudioE2eTest : public HitsHeardFixture, public ::testing::WithParamInterface<PipeWireRoute> {
protected:
    void SetUp() override {
        try {
            pipewire_ = std::make_unique<PipeWireServer>();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        GameFixture::SetUp();
    }

    void TearDown() override {
        GameFixture::TearDown();
        if (HasFailure() && pipewire_) std::cout << "PipeWire's log:\n" << pipewire_->log_text() << '\n';
        pipewire_.reset();
    }

    GameOptions game_options() const override {
        GameOptions options = game_under_test_options();
        if (GetParam() == PipeWireRoute::SdlDriver) {
            options.set_env["SDL_AUDIODRIVER"] = "pipewire";
        } else {
            options.set_env.erase("SDL_AUDIODRIVER");
            options.unset_env.push_back("SDL_AUDIODRIVER");
        }
        for (const auto& [name, value] : pipewire_->client_env()) options.set_env[name] = value;
        options.unset_env.push_back("PIPEWIRE_REMOTE");
        return options;
    }

    PipeWireServer& pipewire() { return *pipewire_; }

    // A recording of the sink that has begun: the recorder's stream is linked to the sink once it records.
    std::unique_ptr<RawAudioRecording> record_sink() {
        auto recording = std::make_unique<RawAudioRecording>(pipewire().sink_recorder(), pipewire_channel_count);
        const bool recording_started = wait_until(
            [&] {
                recording->read_new();
                return recording->frames() > 0 || !recording->running();
            },
            Deadline());
        EXPECT_TRUE(recording_started && recording->running())
            << "pw-record recorded nothing of the sink: " << recording->describe();
        return recording;
    }

private:
    std::unique_ptr<PipeWireServer> pipewire_;
};

TEST_P(PipeWireAudioE2eTest, SoundComesBackAfterPipeWireRestarts) {
    {
        const auto recording = record_sink();
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(hit_is_heard(*recording))
            << "the first hit was not heard on the sink; pw-record: " << recording->describe();
    }

    pipewire().stop();
    // With PipeWire away the game goes on: hits show on the board, a second and a half's worth of them.
    const Deadline away(1500ms);
    int hits_while_away = 0;
    while (!away.expired() || hits_while_away < 2) {
        hit();
        ASSERT_FALSE(HasFatalFailure()) << "after " << hits_while_away << " hits with PipeWire away";
        ++hits_while_away;
    }

    try {
        pipewire().start();
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    const auto recording = record_sink();
    ASSERT_FALSE(HasFailure());
    // The game counts an output that has stopped asking for sound for two seconds as lost, and then looks for
    // one about once a second; a hit or two may come before it has found the new sink.
    const Deadline back(20s);
    int hits_after = 0;
    bool heard = false;
    while (!heard && !back.expired()) {
        heard = hit_is_heard(*recording);
        ASSERT_FALSE(HasFatalFailure());
        ++hits_after;
    }
    EXPECT_TRUE(heard) << hits_after << " hits in the 20 s after PipeWire came back were not heard in "
                       << recording->frames() / pipewire_sample_rate
                       << " s recorded; pw-record: " << recording->describe();

    ASSERT_TRUE(game().request_close());
    EXPECT_EQ(game().wait_exit(), 0) << game().describe();
    expect_game_to_end();
}

INSTANTIATE_TEST_SUITE_P(Routes, PipeWireAudioE2eTest,
                         ::testing::Values(PipeWireRoute::SdlDriver, PipeWireRoute::PulseAudioLayer),
                         [](const ::testing::TestParamInfo<PipeWireRoute>& route) { return route_name(route.param); });

}  // namespace
}  // namespace tessarix::e2e
