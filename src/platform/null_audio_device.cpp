// The null audio device: opening always succeeds, and nothing is pulled unless the owner asks.
#include "platform/null_audio_device.hpp"

#include <algorithm>
#include <cstddef>

namespace tessarix {

// Keeps a request and runs its callback only when pull() is called, on the caller's thread. open()
// must succeed before start() has an effect.
std::optional<std::string> NullAudioDevice::open(const AudioDeviceRequest& request) {
    if (opened_) return "the audio output is already open";
    if (auto problem = audio_request_problem(request)) return problem;
    request_ = request;
    opened_ = true;
    return std::nullopt;
}

// The request is kept, so a later pull() still returns silence in the last channel count.
void NullAudioDevice::close() {
    opened_ = false;
    started_ = false;
}

std::span<const float> NullAudioDevice::pull(int frames) {
    const auto samples =
        static_cast<std::size_t>(std::max(frames, 0)) * static_cast<std::size_t>(request_.channel_count);
    // Resizing may move the storage, which ends earlier spans; 512 frames of 2 channels need 1024
    // samples.
    buffer_.resize(samples);
    if (started_ && frames > 0) {
        request_.pull(request_.user, buffer_.data(), frames);
    } else {
        std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    }
    return buffer_;
}

}  // namespace tessarix
