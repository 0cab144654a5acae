// The board tests drive the Windows build under Wine, in the prefix this build's Wine tests share and
// with Wine's audio going to an ALSA device that drops it (the machine may have no sound card).
#include <gtest/gtest.h>

#include <exception>
#include <iostream>

#include "game_under_test.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wine.hpp"

namespace tessarix::e2e {
namespace {

class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::is_regular_file(TESSARIX_WINDOWS_EXE))
            << "no Windows build at " << TESSARIX_WINDOWS_EXE << ": build it with the windows preset first";
        try {
            prepare_wine_prefix(TESSARIX_WINE_PREFIX);
        } catch (const std::exception& error) {
            FAIL() << "no Wine prefix: " << error.what();
        }
    }
};

// Wine's desktop process stays with the display of the game that started it: every test ends the
// wineserver with all its processes, so that the next test, perhaps on another Xvfb, starts afresh.
class WineServerStopper : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        // A listener cannot fail a test; the next test's start will show a wineserver that would not go.
        try {
            stop_wineserver(TESSARIX_WINE_PREFIX);
        } catch (const std::exception& error) {
            std::cerr << "after " << info.name() << ": " << error.what() << '\n';
        }
    }
};

[[maybe_unused]] const bool wine_set_up = [] {
    ::testing::AddGlobalTestEnvironment(new WineEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WineServerStopper);
    return true;
}();

const std::filesystem::path& discarding_alsa_config() {
    static const TempDir dir("tessarix-alsa");
    static const std::filesystem::path config = [] {
        const auto path = dir.path() / "asound.conf";
        write_alsa_config(path, AlsaDefault::Discard);
        return path;
    }();
    return config;
}

}  // namespace

GameOptions game_under_test_options() {
    return wine_game_options(TESSARIX_WINDOWS_EXE, TESSARIX_WINE_PREFIX, discarding_alsa_config());
}

// Wine plays through PulseAudio whenever a server answers. Without ALSA devices nothing else can serve, so
// stopping the server invalidates the game's WASAPI stream and leaves no endpoint to activate until it is
// back; a Wine that passed the server over would fail at start-up.
GameOptions game_on_sound_server_options(const std::map<std::string, std::string>& client_env,
                                         const std::filesystem::path& scratch) {
    const std::filesystem::path alsa_config = scratch / "asound.conf";
    write_alsa_config(alsa_config, AlsaDefault::Missing);
    GameOptions options = wine_game_options(TESSARIX_WINDOWS_EXE, TESSARIX_WINE_PREFIX, alsa_config);
    for (const auto& [name, value] : client_env) options.set_env[name] = value;
    return options;
}

}  // namespace tessarix::e2e
