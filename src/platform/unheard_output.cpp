// Pulling the mixer in real time with nowhere to play it.
#include "platform/unheard_output.hpp"

#include <algorithm>
#include <cstddef>

namespace tessarix {
namespace {
// Turns elapsed seconds into owed frames and pulls them in blocks of at most this many, so one
// fixed buffer serves any gap.
constexpr int scratch_frames = 1024;
}

UnheardOutput::UnheardOutput(const AudioDeviceRequest& request)
    : request_(request),
      scratch_(static_cast<std::size_t>(scratch_frames) *
               static_cast<std::size_t>(std::max(request.channel_count, 1))) {}

void UnheardOutput::pull_for(double seconds) {
    // The negated comparison also turns away NaN.
    if (request_.pull == nullptr || !(seconds > 0.0)) return;
    owed_frames_ += std::min(seconds, max_unheard_seconds) * request_.sample_rate;
    while (owed_frames_ >= 1.0) {
        // At 48000 Hz, 0.05 seconds owes 2400 frames, pulled as 1024, 1024 and 352.
        const int frames = static_cast<int>(std::min<double>(owed_frames_, scratch_frames));
        request_.pull(request_.user, scratch_.data(), frames);
        owed_frames_ -= frames;
    }
}

}  // namespace tessarix
