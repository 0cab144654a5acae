// What the game plays, heard through SDL's disk audio driver: silence until a hit, one short clip per
// hit, and nothing for a miss, a restart or a time-out.
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"

namespace tessarix::e2e {
namespace {

// The output the game asks for, which the disk driver writes as it is.
constexpr std::size_t sample_rate = 48000;
constexpr std::size_t channel_count = 2;
constexpr std::size_t frame_bytes = channel_count * sizeof(float);

// Levels. The mixer writes exact zeros when nothing plays, so "silent" can be strict; a clip stays above
// the sound level for well over half a second (its last 40 % fades out).
constexpr float silence_level = 0.001f;  // -60 dBFS
constexpr float sound_level = 0.05f;     // -26 dBFS
constexpr std::size_t window_frames = sample_rate / 100;
constexpr std::size_t sound_windows = 20;  // 0.2 s of windows whose peak passes sound_level

// Audio time, counted in frames from the start of the file.
constexpr std::size_t frames_of(double seconds) { return static_cast<std::size_t>(seconds * sample_rate); }
std::string seconds_at(std::size_t frame) {
    std::ostringstream text;
    text.precision(3);
    text << std::fixed << static_cast<double>(frame) / sample_rate << " s";
    return text.str();
}

// Spans of audio the tests wait for and look at.
constexpr std::size_t quiet_span = frames_of(1.5);    // after an action that must play nothing
constexpr std::size_t hearing_span = frames_of(2.0);  // from a hit seen on screen to its sound
constexpr std::size_t fade_span = frames_of(0.3);     // of silence that says a clip is over
constexpr std::size_t longest_clip = frames_of(2.0);  // the clips last 0.6 to 1.2 s

// The file the disk driver writes, read as it grows: raw little-endian float32 stereo frames.
class DiskAudioOutput {
public:
    explicit DiskAudioOutput(std::filesystem::path path) : path_(std::move(path)) {}
    ~DiskAudioOutput() {
        if (fd_ >= 0) close(fd_);
    }
    DiskAudioOutput(const DiskAudioOutput&) = delete;
    DiskAudioOutput& operator=(const DiskAudioOutput&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::size_t frames() const { return samples_.size() / channel_count; }
    [[nodiscard]] float at(std::size_t frame, std::size_t channel) const {
        return samples_[frame * channel_count + channel];
    }
    // What was wrong with the file's form, if anything: a length that is no whole number of frames,
    // or a sample no float audio output holds.
    [[nodiscard]] const std::string& form_problem() const { return form_problem_; }

    // Takes in whatever has been written since the last call.
    void read_new() {
        if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // the game makes it when it opens the output
        if (fd_ < 0) return;
        std::array<std::uint8_t, 1 << 16> chunk{};
        for (;;) {
            const ssize_t got = read(fd_, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + got);
        }
        // The driver writes whole buffers of whole frames, so the file is never seen part way through one.
        if (pending_.size() % frame_bytes != 0 && form_problem_.empty())
            form_problem_ = "the file was " + std::to_string(bytes_taken_ + pending_.size()) +
                            " bytes long, not a whole number of " + std::to_string(frame_bytes) + "-byte frames";
        const std::size_t whole = pending_.size() - pending_.size() % sizeof(float);
        for (std::size_t at = 0; at < whole; at += sizeof(float)) take(&pending_[at]);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
        bytes_taken_ += whole;
    }

private:
    void take(const std::uint8_t* bytes) {
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24;
        const auto sample = std::bit_cast<float>(bits);
        // The mixer clamps to full scale; anything else is another format read as float32.
        if (!(std::abs(sample) <= 1.0f) && form_problem_.empty())
            form_problem_ = "sample " + std::to_string(samples_.size()) + " is " + std::to_string(sample) +
                            ", outside [-1, 1]: the output is not float32 audio";
        samples_.push_back(sample);
    }

    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
    std::size_t bytes_taken_ = 0;
    std::vector<float> samples_;
    std::string form_problem_;
};

// The loudest sample of a frame, over both channels.
float frame_peak(const DiskAudioOutput& audio, std::size_t frame) {
    return std::max(std::abs(audio.at(frame, 0)), std::abs(audio.at(frame, 1)));
}

// The first frame in [from, to) louder than silence.
std::optional<std::size_t> first_not_silent(const DiskAudioOutput& audio, std::size_t from, std::size_t to) {
    for (std::size_t frame = from; frame < std::min(to, audio.frames()); ++frame)
        if (frame_peak(audio, frame) > silence_level) return frame;
    return std::nullopt;
}

// The start of the first sound in the output from `from` on: sound_windows windows in a row that each
// reach sound_level.
std::optional<std::size_t> find_sound(const DiskAudioOutput& audio, std::size_t from) {
    std::size_t run = 0;
    for (std::size_t window = from; window + window_frames <= audio.frames(); window += window_frames) {
        float peak = 0.0f;
        for (std::size_t frame = window; frame < window + window_frames; ++frame)
            peak = std::max(peak, frame_peak(audio, frame));
        run = peak > sound_level ? run + 1 : 0;
        if (run == sound_windows) return window - (sound_windows - 1) * window_frames;
    }
    return std::nullopt;
}

// Where a sound starting at `start` has died away: the frame after its last one above silence, once
// fade_span of silence follows it.
std::optional<std::size_t> find_end(const DiskAudioOutput& audio, std::size_t start) {
    std::size_t end = start;
    for (std::size_t frame = start; frame < audio.frames(); ++frame) {
        if (frame_peak(audio, frame) > silence_level)
            end = frame + 1;
        else if (frame - end + 1 >= fade_span)
            return end;
    }
    return std::nullopt;
}

struct HeardClip {
    std::size_t start = 0;
    std::size_t end = 0;  // where silence comes back
};

class SoundE2eTest : public GameFixture {
protected:
    GameOptions game_options() const override {
        GameOptions options = native_game_options(TESSARIX_EXE);
        options.set_env["SDL_AUDIODRIVER"] = "disk";
        options.set_env["SDL_DISKAUDIOFILE"] = audio_.path().string();
        // The driver's own pace, about real time, so game time and audio time go along together.
        options.unset_env.push_back("SDL_DISKAUDIODELAY");
        return options;
    }

    void TearDown() override {
        // Every test reads the whole file as it goes, so each one checks the file's form.
        EXPECT_EQ(audio_.form_problem(), "") << audio_.path();
        GameFixture::TearDown();
    }

    // Waits, by the output's length rather than by the clock, until `done` holds or `frames` of audio
    // are there; the disk driver keeps about real time, and the deadline allows for a loaded machine.
    bool wait_for_audio(
        std::size_t frames, const std::function<bool()>& done = [] { return false; }) {
        const std::size_t needed = frames > audio_.frames() ? frames - audio_.frames() : 0;
        const auto audio_time = std::chrono::milliseconds(static_cast<long>(needed * 1000 / sample_rate));
        const Deadline deadline(game().options().patience + 4 * audio_time);
        wait_until(
            [&] {
                audio_.read_new();
                return done() || audio_.frames() >= frames || !game().process().running();
            },
            deadline);
        return done() || audio_.frames() >= frames;
    }

    std::size_t frames_now() {
        audio_.read_new();
        return audio_.frames();
    }

    // Checks that [from, to) of the output is silent, waiting for it to be written first.
    void expect_silence(std::size_t from, std::size_t to, const std::string& after) {
        ASSERT_TRUE(wait_for_audio(to)) << "the output stopped at " << seconds_at(audio_.frames()) << " of audio, "
                                        << after << "; waiting for " << seconds_at(to) << ": " << game().describe();
        const auto loud = first_not_silent(audio_, from, to);
        if (loud)
            ADD_FAILURE() << "sound at " << seconds_at(*loud) << " of audio, " << seconds_at(*loud - from)
                          << " into the silence expected " << after << " (" << seconds_at(from) << " to "
                          << seconds_at(to) << "); loudest there: " << loudest(from, to);
    }

    // Hits a lit cell and listens for its clip: it starts after the click and dies away on its own.
    std::optional<HeardClip> hit_and_listen() {
        const Frame before = settled_frame();
        const std::vector<Cell> lit = cells_with(before.board, CellLook::Lit);
        if (!is_running_board(before.board)) {
            ADD_FAILURE() << "no game in progress to hit in:\n" << to_text(before.board);
            return std::nullopt;
        }
        const Cell target = lit.front();
        const std::size_t pressed = frames_now();
        const auto shown = game().click_cell_until(target, left_button, [target](const Frame& f) {
            return look_of(f, target) == CellLook::Dark && is_running_board(f.board);
        });
        if (!shown) {
            ADD_FAILURE() << "hitting lit " << target << " showed nothing: " << game().describe();
            return std::nullopt;
        }
        const std::size_t seen = frames_now();

        std::optional<std::size_t> start;
        wait_for_audio(seen + hearing_span, [&] { return (start = find_sound(audio_, pressed)).has_value(); });
        if (!start) {
            ADD_FAILURE() << "no sound from " << seconds_at(pressed) << " (the press) to "
                          << seconds_at(audio_.frames()) << " ("
                          << seconds_at(audio_.frames() - std::min(seen, audio_.frames()))
                          << " after the hit showed); loudest there: " << loudest(pressed, audio_.frames());
            return std::nullopt;
        }
        std::optional<std::size_t> end;
        wait_for_audio(*start + longest_clip + fade_span, [&] { return (end = find_end(audio_, *start)).has_value(); });
        if (!end || *end > *start + longest_clip) {
            ADD_FAILURE() << "the sound from " << seconds_at(*start) << " went on past " << seconds_at(audio_.frames())
                          << " of audio; a hit's clip lasts at most 1.2 s";
            return std::nullopt;
        }
        return HeardClip{*start, *end};
    }

    [[nodiscard]] float loudest(std::size_t from, std::size_t to) const {
        float peak = 0.0f;
        for (std::size_t frame = from; frame < std::min(to, audio_.frames()); ++frame)
            peak = std::max(peak, frame_peak(audio_, frame));
        return peak;
    }

    // Does something that must play nothing, once the output is quiet: silence from just before the
    // action to quiet_span after the game showed it.
    void expect_quiet_action(const std::string& what, const std::function<bool()>& act_until_shown) {
        SCOPED_TRACE(what);
        const std::size_t before = frames_now();
        ASSERT_TRUE(act_until_shown()) << what << " never showed: " << game().describe();
        const std::size_t seen = frames_now();
        expect_silence(before, seen + quiet_span, "after " + what);
    }

    DiskAudioOutput& audio() { return audio_; }

private:
    TempDir audio_dir_{"tessarix-audio"};
    DiskAudioOutput audio_{audio_dir_.path() / "output.f32"};
};

TEST_F(SoundE2eTest, SilentUntilAHitThenOneClipPlaysInBothChannels) {
    // The window is up; a second more of audio and still nothing has played.
    const std::size_t ready = frames_now();
    expect_silence(0, ready + frames_of(1.0), "from the start, before any hit");
    ASSERT_FALSE(HasFailure()) << "no hit while the game is not silent to begin with";

    const auto clip = hit_and_listen();
    ASSERT_TRUE(clip);
    EXPECT_GE(clip->end - clip->start, frames_of(0.4))
        << "a clip lasts 0.6 s or more; this sound ended at " << seconds_at(clip->end);
    // The clips peak near -3 dBFS in each channel, a little off centre.
    for (std::size_t channel = 0; channel < channel_count; ++channel) {
        float peak = 0.0f;
        for (std::size_t frame = clip->start; frame < clip->end; ++frame)
            peak = std::max(peak, std::abs(audio().at(frame, channel)));
        EXPECT_GT(peak, 0.25f) << "channel " << channel << " of the clip from " << seconds_at(clip->start);
        EXPECT_LT(peak, 0.99f) << "channel " << channel << " of the clip from " << seconds_at(clip->start)
                               << " reaches full scale";
    }
}

TEST_F(SoundE2eTest, MissAndRestartsPlayNothing) {
    // A first hit shows the output works, and starts the clock a restart will reset.
    ASSERT_TRUE(hit_and_listen());

    expect_quiet_action("a restart with Space during a game", [&] {
        const auto running =
            game().wait_for_frame([&](const Frame& f) { return time_bar_end(f) < f.image.width() - 10; });
        return running && game().press_until(key_space, is_fresh_game);
    });

    expect_quiet_action("a miss", [&] {
        const Frame before = settled_frame();
        const Cell dark = cells_with(before.board, CellLook::Dark).front();
        return game()
            .click_cell_until(dark, left_button, [dark](const Frame& f) { return look_of(f, dark) == CellLook::Wrong; })
            .has_value();
    });

    expect_quiet_action("a restart with Space after a miss", [&] {
        return game()
            .press_until(
                key_space,
                [](const Frame& f) { return is_running_board(f.board) && f.background == BackgroundLook::Plain; })
            .has_value();
    });

    // The new game's hits play again.
    EXPECT_TRUE(hit_and_listen());
}

TEST_F(SoundE2eTest, TimeOutPlaysNothing) {
    const auto clip = hit_and_listen();
    ASSERT_TRUE(clip);
    // The round's 15 s run from the hit; the game is over when the tint comes.
    const auto tinted = [&] {
        audio().read_new();
        if (!game().process().running()) return true;
        const auto frame = game().grab_frame();
        return frame && frame->background == BackgroundLook::GameOverTint;
    };
    ASSERT_TRUE(wait_until(tinted, Deadline(15s + 4 * game().options().patience), 100ms) && game().process().running())
        << "the game never ran out of time: " << game().describe();
    const Frame over = settled_frame();
    ASSERT_EQ(over.background, BackgroundLook::GameOverTint);
    ASSERT_TRUE(is_running_board(over.board)) << "the game ended some other way:\n" << to_text(over.board);
    expect_silence(clip->end, frames_now() + quiet_span, "after the clip of the hit, through the time-out");
}

}  // namespace
}  // namespace tessarix::e2e
