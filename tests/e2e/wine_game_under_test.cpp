// The board tests drive the Windows build under Wine, in the prefix this build's Wine tests share and
// with Wine's audio going to an ALSA device that drops it (the machine may have no sound card).
#include <gtest/gtest.h>

#include <exception>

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

    // Wine's helper processes must not outlive the test's display.
    void TearDown() override {
        try {
            stop_wineserver(TESSARIX_WINE_PREFIX);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
};

[[maybe_unused]] const auto* const wine_environment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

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
