// While an audio device has lost its output (unplugged, the sound server restarting), it keeps pulling the
// mixer in real time into a scratch buffer: plays made meanwhile start and end as they would have, nothing
// piles up in the mixer's queues, and the output comes back mid-mix rather than with a burst of stale plays.
#pragma once

#include <vector>

#include "platform/audio_device.hpp"

namespace tessarix {

// The most audio one pull_for() call pulls: longer than any clip, so a longer gap ends the same way.
inline constexpr double max_unheard_seconds = 2.0;

class UnheardOutput {
public:
    // Sized here, once, so that pulling allocates nothing.
    explicit UnheardOutput(const AudioDeviceRequest& request);

    // Pulls the frames that `seconds` of output would have taken (carrying fractions of a frame over to the
    // next call; at most max_unheard_seconds) and throws them away. Runs on whichever thread stands in for
    // the device's own while the output is away.
    void pull_for(double seconds);

private:
    AudioDeviceRequest request_;
    std::vector<float> scratch_;
    double owed_frames_ = 0.0;
};

}  // namespace tessarix
