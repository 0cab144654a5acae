// Choosing and playing a hit's clip, and naming the built-in clips.
#include "game/sound.hpp"

#include "embedded_assets.hpp"

namespace tessarix {

ClipBytes builtin_clip_bytes() {
    return {assets::sound_1_ogg(), assets::sound_2_ogg(), assets::sound_3_ogg(),
            assets::sound_4_ogg(), assets::sound_5_ogg(), assets::sound_6_ogg()};
}

std::string clip_corrupt_message(std::size_t clip_index) {
    return "sound_" + std::to_string(clip_index + 1) + ".ogg is corrupt";
}

void play_random_clip(Rng& rng, const std::array<ClipHandle, sound_clip_count>& clips) {
    const std::uint32_t index = uniform_below(rng, sound_clip_count);
    play_clip(clips[index], false, 1.0f);
}

}  // namespace tessarix
