// The converter's bookkeeping between calls.
#include "shell/web/rate_converter.hpp"

#include <algorithm>
#include <iterator>

namespace tessarix {

RateConverter::RateConverter(int output_rate)
    : step_(static_cast<double>(audio_sample_rate) / static_cast<double>(output_rate)) {
    // Room for a quantum's worth and a refill: after the first calls nothing is allocated.
    source_.reserve(static_cast<std::size_t>(4 * refill_frames * audio_channel_count));
}

void RateConverter::drop_consumed() {
    const auto consumed = static_cast<std::size_t>(position_);
    source_.erase(source_.begin(), source_.begin() + static_cast<std::ptrdiff_t>(consumed * audio_channel_count));
    position_ -= static_cast<double>(consumed);
}

}  // namespace tessarix
