// Plays through the game's own Linux audio output (SdlAudioDevice) for a while with a device buffer of the
// given size, for bench/device_buffer.py, which records what reaches the sound server and counts the dropouts:
//   device_buffer_bench <buffer frames> <seconds>
// Each pull does the mixer's full work (all six clips looping, decoded and mixed), then replaces what it
// mixed with a steady 1 kHz tone, in which any gap the server fills with silence is plain to see.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>

#include "audio/audio_format.hpp"
#include "audio/audio_layer.hpp"
#include "game/sound.hpp"
#include "shell/sdl/sdl_audio_device.hpp"

namespace tessarix {
namespace {

constexpr double tone_hz = 1000.0;
constexpr float tone_level = 0.5f;

struct TonePull {
    AudioPull mix = nullptr;
    void* mixer = nullptr;
    int channels = 0;
    double phase = 0.0;  // in cycles
};

void mix_then_tone(void* user, float* out, int frames) {
    auto& pull = *static_cast<TonePull*>(user);
    pull.mix(pull.mixer, out, frames);
    for (int frame = 0; frame < frames; ++frame) {
        const auto sample = static_cast<float>(tone_level * std::sin(2.0 * std::numbers::pi * pull.phase));
        for (int channel = 0; channel < pull.channels; ++channel) out[frame * pull.channels + channel] = sample;
        pull.phase += tone_hz / audio_sample_rate;
        if (pull.phase >= 1.0) pull.phase -= 1.0;
    }
}

int run(int buffer_frames, int seconds) {
    AudioLayer audio;
    const ClipBytes bytes = builtin_clip_bytes();
    std::array<ClipHandle, sound_clip_count> clips{};
    for (std::size_t i = 0; i < sound_clip_count; ++i) clips[i] = load_clip(audio, bytes[i]).clip;

    AudioDeviceRequest request = audio_device_request(audio);
    TonePull tone{request.pull, request.user, request.channel_count};
    request.buffer_frames = buffer_frames;
    request.pull = &mix_then_tone;
    request.user = &tone;

    SdlAudioDevice device;
    if (const auto error = device.open(request)) {
        std::fprintf(stderr, "cannot open the audio output: %s\n", error->c_str());
        return 1;
    }
    for (const ClipHandle clip : clips) play_clip(clip, true, 1.0f);
    device.start();
    std::printf("requested %d obtained %d\n", buffer_frames, device.buffer_frames());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    device.close();
    return 0;
}

}  // namespace
}  // namespace tessarix

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <buffer frames> <seconds>\n", argv[0]);
        return 2;
    }
    return tessarix::run(std::atoi(argv[1]), std::atoi(argv[2]));
}
