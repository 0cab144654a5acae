// The shared built-in clips and the seeded game over them.
#include "seeded_game.hpp"

namespace tessarix::testing {

// Loads the built-in clips once into a static layer and builds each seeded game over it. The
// layer's play counters are shared between games, so a game records them when it is made and
// reports later plays as differences from that record: a counter at 12 then and 15 now means 3
// plays.
SharedClips shared_builtin_clips() {
    struct Loaded {
        Loaded() {
            const ClipBytes bytes = builtin_clip_bytes();
            for (std::size_t i = 0; i < sound_clip_count; ++i) clips[i] = load_clip(audio, bytes[i]).clip;
        }
        AudioLayer audio;
        std::array<ClipHandle, sound_clip_count> clips{};
    };
    static Loaded loaded;
    return {loaded.audio, loaded.clips};
}

namespace {

std::array<std::uint64_t, sound_clip_count> plays_so_far(const AudioLayer& audio) {
    std::array<std::uint64_t, sound_clip_count> plays{};
    for (std::size_t i = 0; i < sound_clip_count; ++i) plays[i] = audio.clips[i].plays_requested;
    return plays;
}

}  // namespace

// The counters are recorded before the state is created, so a play requested during creation
// already counts as this game's. The generator comes before the state, which is created from it.
SeededGame::SeededGame(std::uint64_t seed)
    : audio(shared_builtin_clips().audio),
      plays_before(plays_so_far(audio)),
      rng(make_rng(seed)),
      state(create_game_state(rng, shared_builtin_clips().clips)) {}

std::uint64_t SeededGame::plays_requested() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sound_clip_count; ++i) total += plays_of(i);
    return total;
}

std::uint64_t SeededGame::plays_of(std::size_t clip) const {
    return audio.clips[clip].plays_requested - plays_before[clip];
}

}  // namespace tessarix::testing
