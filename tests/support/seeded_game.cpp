// The shared built-in clips and the seeded game over them.
#include "seeded_game.hpp"

namespace tessarix::testing {

void PlayCounter::add_clip(std::span<const std::uint8_t>) { plays.push_back(0); }

void PlayCounter::play(std::uint32_t clip_index, bool, float) { ++plays.at(clip_index); }

SharedClips shared_builtin_clips() {
    struct Loaded {
        Loaded() {
            // Handed over the way a device that mixes elsewhere takes it, so every play lands in the counter.
            const AudioDeviceRequest request = audio_device_request(audio);
            request.hand_over(request.user, &counter);
            const ClipBytes bytes = builtin_clip_bytes();
            for (std::size_t i = 0; i < sound_clip_count; ++i) clips[i] = load_clip(audio, bytes[i]).clip;
        }
        PlayCounter counter;
        AudioLayer audio;
        std::array<ClipHandle, sound_clip_count> clips{};
    };
    static Loaded loaded;
    return {loaded.audio, loaded.clips, loaded.counter};
}

SeededGame::SeededGame(std::uint64_t seed)
    : audio(shared_builtin_clips().audio),
      counter(shared_builtin_clips().counter),
      plays_before(counter.plays),
      rng(make_rng(seed)),
      state(create_game_state(rng, shared_builtin_clips().clips)) {}

std::uint64_t SeededGame::plays_requested() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sound_clip_count; ++i) total += plays_of(i);
    return total;
}

std::uint64_t SeededGame::plays_of(std::size_t clip) const { return counter.plays.at(clip) - plays_before.at(clip); }

}  // namespace tessarix::testing
