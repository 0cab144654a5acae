// Converts the mixer's 48 kHz stereo to the rate the browser's audio context runs at, when it will not run at
// 48 kHz (a browser that ignores the rate asked for, a device that cannot): linear interpolation between the
// mixer's frames, continuous from one call to the next. Plain code: the audio worklet's module and the page's
// fallback node both use it.
#pragma once

#include <vector>

#include "audio/audio_format.hpp"

namespace tessarix {

// Fills `frames` stereo frames at `output_rate` from a source of 48 kHz frames.
class RateConverter {
public:
    explicit RateConverter(int output_rate);

    // `mix(out, frames)` writes the source's next `frames` interleaved frames. Writes `frames` frames at `out`.
    template <typename Mix>
    void convert(float* out, int frames, Mix&& mix) {
        for (int i = 0; i < frames; ++i) {
            while (position_ + 1.0 >= static_cast<double>(buffered_frames())) refill(mix);
            const auto at = static_cast<std::size_t>(position_);
            const auto fraction = static_cast<float>(position_ - static_cast<double>(at));
            for (int channel = 0; channel < audio_channel_count; ++channel) {
                const float a = source_[at * audio_channel_count + static_cast<std::size_t>(channel)];
                const float b = source_[(at + 1) * audio_channel_count + static_cast<std::size_t>(channel)];
                out[i * audio_channel_count + channel] = a + fraction * (b - a);
            }
            position_ += step_;
        }
        drop_consumed();
    }

    [[nodiscard]] bool passes_through() const { return step_ == 1.0; }

private:
    static constexpr int refill_frames = 128;

    [[nodiscard]] std::size_t buffered_frames() const { return source_.size() / audio_channel_count; }

    template <typename Mix>
    void refill(Mix& mix) {
        const std::size_t at = source_.size();
        source_.resize(at + refill_frames * audio_channel_count);
        mix(source_.data() + at, refill_frames);
    }

    void drop_consumed();

    double step_;            // source frames an output frame
    double position_ = 0.0;  // in source frames, from source_'s first
    std::vector<float> source_;
};

}  // namespace tessarix
