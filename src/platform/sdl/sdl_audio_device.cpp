// SDL2 audio output: SDL's own thread calls back for each buffer, and the callback passes it to the
// request's pull function as interleaved floats.
#include "platform/sdl/sdl_audio_device.hpp"

#include <SDL.h>

#include <limits>

namespace tessarix {
namespace {

void SDLCALL fill_sdl_buffer(void* user, Uint8* stream, int bytes) {
    const auto& request = *static_cast<const AudioDeviceRequest*>(user);
    // The format is fixed when opening (AUDIO_F32SYS, the requested channels): SDL converts after us.
    const int frame_bytes = request.channel_count * static_cast<int>(sizeof(float));
    request.pull(request.user, reinterpret_cast<float*>(stream), bytes / frame_bytes);
}

}  // namespace

std::optional<std::string> SdlAudioDevice::open(const AudioDeviceRequest& request) {
    if (device_ != 0) return "the audio output is already open";
    if (request.pull == nullptr || request.channel_count < 1 ||
        request.channel_count > std::numeric_limits<Uint8>::max() || request.buffer_frames < 1 ||
        request.buffer_frames > std::numeric_limits<Uint16>::max()) {
        return "the audio output needs a callback, 1 to 255 channels and 1 to 65535 frames per buffer";
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string(SDL_GetError());

    request_ = request;
    SDL_AudioSpec wanted{};
    wanted.freq = request.sample_rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(request.channel_count);
    wanted.samples = static_cast<Uint16>(request.buffer_frames);
    wanted.callback = &fill_sdl_buffer;
    wanted.userdata = &request_;
    SDL_AudioSpec obtained{};
    // Rate, format and channels stay as asked, SDL converting if the device differs; the buffer size is
    // the device's choice.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return error;
    }
    device_ = device;
    buffer_frames_ = obtained.samples;
    return std::nullopt;
}

void SdlAudioDevice::start() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioDevice::close() {
    if (device_ == 0) return;
    // Returns only once SDL's thread has stopped, so the mixer may be freed after it.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    buffer_frames_ = 0;
}

}  // namespace tessarix
