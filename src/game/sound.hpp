// The game's sound effects: six built-in clips, one of them played at random on every hit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "audio/audio_layer.hpp"
#include "platform/random.hpp"

namespace tessarix {

inline constexpr std::size_t sound_clip_count = 6;

using ClipBytes = std::array<std::span<const std::uint8_t>, sound_clip_count>;

// The six clips built into the executable, clip 1 first.
[[nodiscard]] ClipBytes builtin_clip_bytes();

// "sound_4.ogg is corrupt" for clip index 3: the start of the fatal message when a clip fails to load.
[[nodiscard]] std::string clip_corrupt_message(std::size_t clip_index);

void play_random_clip(Rng& rng, const std::array<ClipHandle, sound_clip_count>& clips);

}  // namespace tessarix
