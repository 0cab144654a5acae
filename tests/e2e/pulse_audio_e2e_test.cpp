// The game on a real sound server, started as a player starts it: no SDL_AUDIODRIVER, and ALSA's default output
// within reach. Hits heard on a private PulseAudio's sink; the server restarting under the game, which plays on
// quietly meanwhile and never turns to ALSA, and is heard again once the server is back; a server with no output
// device at start-up, and one whose only sink goes away mid-game, also just as a microphone changes; the stream
// listed under the game's name. The
// Windows build plays through Wine's PulseAudio driver too, but there its first hit is not always heard within
// seconds even before any restart, so its recovery is tested on a fake endpoint
// (tests/win32/wasapi_recovery_test.cpp) instead.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"
#include "harness/overlay_reader.hpp"
#include "harness/pulse_server.hpp"
#include "harness/temp_dir.hpp"
#include "hits_heard.hpp"

namespace tessarix::e2e {
namespace {

// What the game says, once, when its sound goes away.
constexpr std::string_view outage_report =
    "Tessarix: the sound output went away; the game plays on silently and tries to bring it back every second.\n";

// ALSA's default output as on a machine where ALSA reaches the sound card directly, except that it keeps the
// start of what it plays in a file: a game that turns to ALSA while its sound server is away shows up there. The
// file appears once a program has set the output up to play. ALSA's null device would take sound as fast as it
// comes, so the command behind the file takes it at a sound card's pace (float stereo at 48 kHz, a tenth of a
// second at a time) rather than filling the disk or spinning; it ends when the output is closed.
class AlsaOutput {
public:
    explicit AlsaOutput(const std::filesystem::path& dir) : config_(dir / "alsa.conf"), kept_(dir / "alsa.raw") {
        std::ofstream config(config_);
        config << "pcm.!default {\n"
               << "    type file\n"
               << "    slave.pcm { type null }\n"
               << "    file \"|head -c 65536 > '" << kept_.string() << "'; "
               << R"(while [ \"$(head -c 38400 | wc -c)\" -gt 0 ]; do sleep 0.1; done")" << '\n'
               << "    format \"raw\"\n"
               << "}\n";
    }

    [[nodiscard]] std::map<std::string, std::string> client_env() const {
        return {{"ALSA_CONFIG_PATH", config_.string()}};
    }
    [[nodiscard]] bool opened() const { return std::filesystem::exists(kept_); }
    [[nodiscard]] std::string describe() const {
        if (!opened()) return "ALSA's default output was never opened";
        std::error_code error;
        const auto bytes = std::filesystem::file_size(kept_, error);
        return "ALSA's default output was opened, and played at least " + std::to_string(error ? 0 : bytes) + " bytes";
    }

private:
    std::filesystem::path config_;
    std::filesystem::path kept_;
};

// The player names no SDL audio driver: SDL tries its backends in its own order, PulseAudio before ALSA.
GameOptions player_options(const PulseServer& server, const AlsaOutput& alsa, const std::filesystem::path& scratch) {
    GameOptions options = game_on_sound_server_options(server.client_env(), scratch);
    options.set_env.erase("SDL_AUDIODRIVER");
    options.unset_env.insert(options.unset_env.end(), {"SDL_AUDIODRIVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"});
    for (const auto& [name, value] : alsa.client_env()) options.set_env[name] = value;
    return options;
}

std::string exit_text(std::optional<int> status) {
    if (!status) return "still running";
    if (*status > 128) return "killed by signal " + std::to_string(*status - 128);
    return "exit status " + std::to_string(*status);
}

class PulseAudioE2eTest : public HitsHeardFixture {
protected:
    explicit PulseAudioE2eTest(PulseSinks sinks = PulseSinks::FirstSink) : sinks_(sinks) {}

    void SetUp() override {
        try {
            pulse_ = std::make_unique<PulseServer>(sinks_);
            before_game(*pulse_);
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        GameFixture::SetUp();
    }

    void TearDown() override {
        GameFixture::TearDown();
        if (HasFailure() && pulse_) std::cout << "pulseaudio's log:\n" << pulse_->log_text() << '\n';
        pulse_.reset();
    }

    // What the server holds when the game starts, besides what it starts with.
    virtual void before_game(PulseServer&) {}

    GameOptions game_options() const override { return player_options(*pulse_, alsa_, scratch_.path()); }

    PulseServer& pulse() { return *pulse_; }
    const AlsaOutput& alsa() const { return alsa_; }

    // Hits cells for at least `span` with nothing to hear them on: the game goes on, each hit shown on its board.
    void play_without_sound_for(Clock::duration span) {
        const Deadline end(span);
        for (int hits = 0; !end.expired() || hits < 2; ++hits) {
            hit();
            ASSERT_FALSE(HasFatalFailure()) << "after " << hits << " hits without sound";
        }
    }

    // Once an output is back: the game looks for it about once a second, so a hit or two may come before it has
    // found it.
    void expect_hits_heard_again(MonitorRecording& recording) {
        const Deadline back(20s);
        int hits = 0;
        bool heard = false;
        while (!heard && !back.expired()) {
            heard = hit_is_heard(recording);
            ASSERT_FALSE(HasFatalFailure()) << "after " << hits << " hits once the output was back";
            ++hits;
        }
        EXPECT_TRUE(heard) << hits << " hits in the 20 s after the output came back were not heard; parec: "
                           << recording.describe();
    }

    void expect_clean_close() {
        ASSERT_TRUE(game().request_close());
        EXPECT_EQ(game().wait_exit(), 0) << game().describe();
        expect_game_to_end();
    }

private:
    PulseSinks sinks_;
    TempDir scratch_{"tessarix-sound-server"};
    AlsaOutput alsa_{scratch_.path()};
    std::unique_ptr<PulseServer> pulse_;
};

TEST_F(PulseAudioE2eTest, SoundComesBackQuietlyOnTheSameServerAfterItRestarts) {
    {
        MonitorRecording recording(pulse());
        ASSERT_TRUE(hit_is_heard(recording))
            << "the first hit was not heard on the sink; parec: " << recording.describe();
    }

    // Long enough for several attempts to bring the sound back, each of which could speak or try another backend.
    pulse().stop();
    play_without_sound_for(4500ms);
    ASSERT_FALSE(HasFatalFailure());

    pulse().start();
    MonitorRecording recording(pulse());
    expect_hits_heard_again(recording);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(game().process().stderr_text(), outage_report) << "standard error through one outage";
    EXPECT_FALSE(alsa().opened()) << alsa().describe();
    expect_clean_close();
}

TEST_F(PulseAudioE2eTest, TheServerListsTheStreamUnderTheGamesNameAndRole) {
    std::vector<PulseProperties> streams;
    wait_until(
        [&] {
            streams = pulse().sink_inputs();
            return !streams.empty();
        },
        Deadline(), 100ms);
    ASSERT_EQ(streams.size(), 1u) << "the game's playback streams on the server";
    PulseProperties& stream = streams.front();
    EXPECT_EQ(stream["application.name"], "Tessarix");
    EXPECT_EQ(stream["media.name"], "Sound effects");
    EXPECT_EQ(stream["media.role"], "game") << "desktops route and duck a stream by its role";
}

// A server with no output device of its own, given a null sink (a headset, say) before the game starts.
class PulseAudioSinkChangeE2eTest : public PulseAudioE2eTest {
protected:
    PulseAudioSinkChangeE2eTest() : PulseAudioE2eTest(PulseSinks::None) {}

    void before_game(PulseServer& server) override { headset_module_ = server.load_null_sink(headset); }

    static constexpr std::string_view headset = "headset";
    static constexpr std::string_view speakers = "speakers";
    int headset_module_ = -1;
};

TEST_F(PulseAudioSinkChangeE2eTest, GamePlaysOnWithoutSinksAndIsHeardOnTheNextDefault) {
    {
        MonitorRecording recording(pulse(), headset);
        ASSERT_TRUE(hit_is_heard(recording))
            << "the first hit was not heard on the headset; parec: " << recording.describe();
    }

    // The server is left with no sink at all while the game tries, once a second, to play again.
    pulse().unload_module(headset_module_);
    play_without_sound_for(4s);
    ASSERT_FALSE(HasFatalFailure());

    pulse().load_null_sink(speakers);
    pulse().set_default_sink(speakers);
    MonitorRecording recording(pulse(), speakers);
    expect_hits_heard_again(recording);
    ASSERT_FALSE(HasFatalFailure());
    expect_clean_close();
}

// A headset and a microphone that stays: a desktop whose last output is unplugged while its input changes. A
// client that asks the server for its default sink on each change reads none if the sink has gone in between.
class PulseAudioLastOutputE2eTest : public PulseAudioSinkChangeE2eTest {
protected:
    void before_game(PulseServer& server) override {
        PulseAudioSinkChangeE2eTest::before_game(server);
        (void)server.load_null_source(microphone);
    }

    // The microphone's volume changes and the headset is unplugged in one go: the server tells its clients of
    // the change, and only then, before any of them can ask it anything, unloads the headset.
    void unplug_headset_as_the_microphone_changes(int volume) {
        pulse().command_line("set-source-volume " + std::string(microphone) + " " + std::to_string(volume) +
                             "\nunload-module " + std::to_string(headset_module_) + "\n");
        EXPECT_TRUE(wait_until([&] { return pulse().sink_names().empty(); }, Deadline(), 50ms))
            << "the headset is still there";
    }

    static constexpr std::string_view microphone = "microphone";
};

TEST_F(PulseAudioLastOutputE2eTest, GameOutlivesItsLastOutputUnpluggedAsTheMicrophoneChanges) {
    {
        MonitorRecording recording(pulse(), headset);
        ASSERT_TRUE(hit_is_heard(recording))
            << "the first hit was not heard on the headset; parec: " << recording.describe();
    }

    // Plugged in again each time, and found again by the game: each unplugging finds it playing.
    for (int unplugged = 1; unplugged <= 3; ++unplugged) {
        unplug_headset_as_the_microphone_changes(0x4000 * unplugged);
        ASSERT_FALSE(HasFatalFailure());
        play_without_sound_for(1500ms);
        ASSERT_FALSE(HasFatalFailure()) << "after the headset was unplugged " << unplugged << " times";
        headset_module_ = pulse().load_null_sink(headset);
        pulse().set_default_sink(headset);
        MonitorRecording recording(pulse(), headset);
        expect_hits_heard_again(recording);
        ASSERT_FALSE(HasFatalFailure()) << "after the headset was plugged in " << unplugged << " times";
    }
    expect_clean_close();
}

// The game started on a server that has no output device: one report and the fatal status, no crash.
class PulseAudioNoSinkE2eTest : public XvfbFixture {
protected:
    TempDir scratch_{"tessarix-sound-server"};
    AlsaOutput alsa_{scratch_.path()};
    TempDir runtime_dir_{"tessarix-runtime"};
};

TEST_F(PulseAudioNoSinkE2eTest, StartingEndsWithOneReport) {
    PulseServer pulse(PulseSinks::None);
    ChildProcess game(
        game_process_spec(player_options(pulse, alsa_, scratch_.path()), display_name(), runtime_dir_.path()));
    const std::optional<int> status = game.wait_exit(Deadline());
    ASSERT_EQ(status, 101) << "the game ended so: " << exit_text(status) << "; its stderr:\n" << game.stderr_text();

    // Tessarix: fatal error in thread "main" at <file>:<line>:<column>: <message>\n, and nothing more.
    static const std::regex report(
        R"(Tessarix: fatal error in thread "main" at [^\n]+:[0-9]+:[0-9]+: Cannot open the audio output: )"
        R"(the sound server has no output device\n)");
    EXPECT_TRUE(std::regex_match(game.stderr_text(), report)) << "stderr:\n" << game.stderr_text();
    EXPECT_FALSE(alsa_.opened()) << alsa_.describe();
}

}  // namespace
}  // namespace tessarix::e2e
