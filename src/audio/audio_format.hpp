// The game's one audio format, from its clips through the mixer to the output it asks for: interleaved
// stereo at 48 kHz. The clip check refuses clips in any other.
#pragma once

namespace tessarix {

inline constexpr int audio_sample_rate = 48000;
inline constexpr int audio_channel_count = 2;

}  // namespace tessarix
