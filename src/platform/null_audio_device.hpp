// An audio device without hardware or thread, for tests and benchmarks: the caller pulls each buffer.
#pragma once

#include <span>
#include <vector>

#include "platform/audio_device.hpp"

namespace tessarix {

class NullAudioDevice final : public AudioDevice {
public:
    ~NullAudioDevice() override { close(); }

    [[nodiscard]] std::optional<std::string> open(const AudioDeviceRequest& request) override;
    [[nodiscard]] int buffer_frames() const override { return opened_ ? request_.buffer_frames : 0; }
    void start() override { started_ = opened_; }
    void close() override;

    // Runs the callback for `frames` frames on the calling thread; silence unless started. The span
    // holds frames * channel_count samples and stays valid until the next pull.
    std::span<const float> pull(int frames);

private:
    AudioDeviceRequest request_{};
    bool opened_ = false;
    bool started_ = false;
    std::vector<float> buffer_;
};

}  // namespace tessarix
