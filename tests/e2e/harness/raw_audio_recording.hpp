// What a recording program (pw-record, parec ...) writes to its standard output as raw float32 frames,
// read as the recording grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness/child_process.hpp"

namespace tessarix::e2e {

class RawAudioRecording {
public:
    // Starts the recorder; throws std::runtime_error when it cannot be started.
    RawAudioRecording(const ProcessSpec& recorder, std::size_t channel_count);
    ~RawAudioRecording();
    RawAudioRecording(const RawAudioRecording&) = delete;
    RawAudioRecording& operator=(const RawAudioRecording&) = delete;

    // Takes in whatever has been recorded since the last call.
    void read_new();
    [[nodiscard]] std::size_t frames() const { return samples_.size() / channel_count_; }
    // The loudest sample of frames [from, to) over every channel; 0 for an empty span.
    [[nodiscard]] float peak(std::size_t from, std::size_t to) const;
    [[nodiscard]] bool running() { return process_->running(); }
    [[nodiscard]] std::string describe() const;

private:
    std::size_t channel_count_;
    std::unique_ptr<ChildProcess> process_;
    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
    std::vector<float> samples_;
};

}  // namespace tessarix::e2e
