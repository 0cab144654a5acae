// Opens the game's audio output on the default endpoint, as the game does, and prints one line on what the
// audio engine granted it (mode, period, buffer, latency) for the benchmark report. Exits 1 without an endpoint
// or when the endpoint never asks for samples.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/audio_layer.hpp"
#include "shell/win32/wasapi_audio_device.hpp"

namespace {

// The game's mixer, pulled through a counter of the frames the endpoint took.
struct CountedPull {
    tessarix::AudioDeviceRequest mixer;
    std::atomic<long long> frames{0};
};

void counted_pull(void* user, float* out, int frames) {
    auto& counted = *static_cast<CountedPull*>(user);
    counted.mixer.pull(counted.mixer.user, out, frames);
    counted.frames += frames;
}

}  // namespace

int main() {
    using namespace tessarix;
    // The game's own request: its mixer's format, buffer wish and pull, silent while nothing plays.
    AudioLayer layer;
    CountedPull counted;
    counted.mixer = audio_device_request(layer);
    AudioDeviceRequest request = counted.mixer;
    request.pull = &counted_pull;
    request.user = &counted;
    WasapiAudioDevice device;
    if (const auto error = device.open(request)) {
        std::fprintf(stderr, "wasapi_period_probe: cannot open the audio output: %s\n", error->c_str());
        return 1;
    }
    device.start();
    // The figures come with the open; the half second shows that the stream they describe plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const StreamTiming timing = device.stream_timing();
    device.close();
    if (counted.frames == 0) {
        std::fprintf(stderr, "wasapi_period_probe: the audio endpoint never asked for samples\n");
        return 1;
    }
    std::printf("low_latency=%d period_frames=%d buffer_frames=%d stream_latency_ms=%.3f\n", timing.low_latency ? 1 : 0,
                timing.period_frames, timing.buffer_frames, static_cast<double>(timing.stream_latency) / 10'000.0);
    return 0;
}
