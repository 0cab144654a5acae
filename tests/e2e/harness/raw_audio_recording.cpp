// Reads the recorder's output file as it grows: little-endian float32 samples, frames interleaved.
#include "harness/raw_audio_recording.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>

namespace tessarix::e2e {

// Follows a recorder's output file while the process is still writing it. read_new() collects
// bytes in pending_ and moves complete samples to samples_. frames() and peak() look only at
// samples_, so they see nothing newer than the last read_new().
RawAudioRecording::RawAudioRecording(const ProcessSpec& recorder, std::size_t channel_count)
    : channel_count_(channel_count), process_(std::make_unique<ChildProcess>(recorder)) {}

RawAudioRecording::~RawAudioRecording() {
    if (fd_ >= 0) ::close(fd_);
}

void RawAudioRecording::read_new() {
    // Opened on first use and kept open, so each call reads on from the previous offset; a failed
    // open is tried again next call.
    if (fd_ < 0) fd_ = ::open(process_->stdout_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    std::array<std::uint8_t, 1 << 16> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + got);
    }
    // A read may end inside a sample: of 10 pending bytes, 8 become two floats and 2 wait for the
    // next call.
    const std::size_t whole = pending_.size() - pending_.size() % sizeof(float);
    for (std::size_t at = 0; at < whole; at += sizeof(float)) {
        const std::uint32_t bits =
            static_cast<std::uint32_t>(pending_[at]) | static_cast<std::uint32_t>(pending_[at + 1]) << 8 |
            static_cast<std::uint32_t>(pending_[at + 2]) << 16 | static_cast<std::uint32_t>(pending_[at + 3]) << 24;
        samples_.push_back(std::bit_cast<float>(bits));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
}

float RawAudioRecording::peak(std::size_t from, std::size_t to) const {
    float loudest = 0.0f;
    // A span reaching past the recording is cut to the whole frames there; one starting beyond
    // them gives 0.
    const std::size_t end = std::min(to, frames()) * channel_count_;
    for (std::size_t at = from * channel_count_; at < end; ++at) loudest = std::max(loudest, std::abs(samples_[at]));
    return loudest;
}

std::string RawAudioRecording::describe() const {
    return process_->describe() + (process_->stderr_text().empty() ? "" : "; its stderr:\n" + process_->stderr_text());
}

}  // namespace tessarix::e2e
