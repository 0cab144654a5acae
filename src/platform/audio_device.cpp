// The one check of an audio request that every device makes before it opens anything.
#include "platform/audio_device.hpp"

namespace tessarix {

// Checks run in a fixed order and the first failure is the one reported. The `user` pointer is not
// checked, so a null one passes.
std::optional<std::string> audio_request_problem(const AudioDeviceRequest& request) {
    if (request.pull == nullptr) return "the audio output needs a callback to pull from";
    // Both ends are allowed: 1 and 8 channels pass, 0 and 9 do not.
    if (request.channel_count < 1 || request.channel_count > max_audio_channels) {
        return "the audio output needs 1 to " + std::to_string(max_audio_channels) + " channels, not " +
               std::to_string(request.channel_count);
    }
    // A field left at its initial 0 is caught here as well.
    if (request.sample_rate < min_audio_sample_rate || request.sample_rate > max_audio_sample_rate) {
        return "the audio output needs a sample rate of " + std::to_string(min_audio_sample_rate) + " to " +
               std::to_string(max_audio_sample_rate) + " Hz, not " + std::to_string(request.sample_rate);
    }
    // 65536 would wrap to 0 in a 16-bit field, so it is refused here.
    if (request.buffer_frames < 1 || request.buffer_frames > max_audio_buffer_frames) {
        return "the audio output needs 1 to " + std::to_string(max_audio_buffer_frames) + " frames per buffer, not " +
               std::to_string(request.buffer_frames);
    }
    return std::nullopt;
}

std::string audio_output_failure(std::string_view problem) {
    // The view is copied into the result, so it need only last for the call.
    return "Cannot open the audio output: " + std::string(problem);
}

}  // namespace tessarix
