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

}  // namespace tessarix::e2e
