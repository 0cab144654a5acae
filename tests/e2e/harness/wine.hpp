// The Windows build under Wine: a Wine prefix shared by the test programs of one build, the game's
// options under Wine, and an ALSA default device for Wine's audio output (discarded or written to a file).
#pragma once

#include <filesystem>
#include <string>

#include "harness/game_session.hpp"
#include "harness/wait.hpp"

namespace tessarix::e2e {

// Creating a prefix runs wineboot, which takes a while on a slow machine.
inline constexpr std::chrono::milliseconds wine_prefix_wait = 180s;
// Starting a Wine program includes starting its wineserver and desktop process.
inline constexpr std::chrono::milliseconds wine_patience = 40s;

// Makes `prefix` a ready Wine prefix for the installed Wine. The first caller runs wineboot; callers
// arriving meanwhile, from other processes too, wait on a lock file beside it; later callers find it
// ready. Throws std::runtime_error when wineboot fails or does not finish by the deadline.
void prepare_wine_prefix(const std::filesystem::path& prefix, const Deadline& deadline = Deadline(wine_prefix_wait));

// Ends the prefix's wineserver with every Wine process using it, so that nothing started for one test
// display outlives it. Does nothing when no wineserver runs.
void stop_wineserver(const std::filesystem::path& prefix, const Deadline& deadline = Deadline());

// An ALSA configuration (the system's, then a default PCM of our own) for ALSA_CONFIG_PATH.
enum class AlsaDefault {
    Discard,    // accepts whatever is played and drops it
    WriteFile,  // writes every sample to `samples_file` as float32 little-endian, 48000 Hz, stereo
    Missing,    // no PCM at all, not even the system's: opening the default device fails
};
void write_alsa_config(const std::filesystem::path& config_file, AlsaDefault kind,
                       const std::filesystem::path& samples_file = {});

// tessarix.exe under Wine in `prefix`, its audio going to the ALSA configuration at `alsa_config`.
[[nodiscard]] GameOptions wine_game_options(const std::string& executable, const std::filesystem::path& prefix,
                                            const std::filesystem::path& alsa_config);

}  // namespace tessarix::e2e
