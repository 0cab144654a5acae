// SDL2 audio output: SDL's own thread calls back for each buffer, and the callback passes it to the
// request's pull function as interleaved floats. When SDL reports the output removed, the game thread
// takes over pulling until the default output opens again.
#include "shell/sdl/sdl_audio_device.hpp"

#include <SDL.h>

namespace tessarix {
namespace {

void SDLCALL fill_sdl_buffer(void* user, Uint8* stream, int bytes) {
    const auto& request = *static_cast<const AudioDeviceRequest*>(user);
    // The format is fixed when opening (AUDIO_F32SYS, the requested channels): SDL converts after us.
    const int frame_bytes = request.channel_count * static_cast<int>(sizeof(float));
    request.pull(request.user, reinterpret_cast<float*>(stream), bytes / frame_bytes);
}

bool is_output_event(const SDL_Event& event, Uint32 type) { return event.type == type && event.adevice.iscapture == 0; }

}  // namespace

std::optional<std::string> SdlAudioDevice::open(const AudioDeviceRequest& request) {
    if (device_ != 0 || output_lost()) return "the audio output is already open";
    if (auto problem = audio_request_problem(request)) return problem;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string(SDL_GetError());
    subsystem_started_ = true;
    request_ = request;
    if (auto error = open_default_output()) {
        close();
        return error;
    }
    return std::nullopt;
}

std::optional<std::string> SdlAudioDevice::open_default_output() {
    SDL_AudioSpec wanted{};
    wanted.freq = request_.sample_rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(request_.channel_count);
    wanted.samples = static_cast<Uint16>(request_.buffer_frames);
    wanted.callback = &fill_sdl_buffer;
    wanted.userdata = &request_;
    SDL_AudioSpec obtained{};
    // Rate, format and channels stay as asked, SDL converting if the device differs; the buffer size is
    // the device's choice.
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) return std::string(SDL_GetError());
    device_ = device;
    buffer_frames_ = obtained.samples;
    return std::nullopt;
}

void SdlAudioDevice::start() {
    if (device_ == 0 && !output_lost()) return;
    started_ = true;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioDevice::release_output() {
    // Returns only once SDL's thread has stopped, so the mixer may be freed, or pulled by another thread,
    // after it.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    buffer_frames_ = 0;
    subsystem_started_ = false;
}

void SdlAudioDevice::close() {
    release_output();
    started_ = false;
    removed_ = false;
    retry_now_ = false;
    unheard_.reset();
    next_retry_ = 0.0;
}

void SdlAudioDevice::take_event(const SDL_Event& event) {
    if (device_ != 0 && is_output_event(event, SDL_AUDIODEVICEREMOVED) && event.adevice.which == device_) {
        removed_ = true;
    } else if (output_lost() && is_output_event(event, SDL_AUDIODEVICEADDED)) {
        retry_now_ = true;
    }
}

void SdlAudioDevice::keep_output(double now_seconds) {
    if (removed_) {
        removed_ = false;
        release_output();
        unheard_.emplace(request_);
        last_unheard_pull_ = now_seconds;
    }
    if (!output_lost()) return;
    unheard_->pull_for(now_seconds - last_unheard_pull_);
    last_unheard_pull_ = now_seconds;
    // The first attempt comes at once; an output that keeps failing, or keeps going away as soon as it is
    // opened, is tried once per interval, so the frame loop never spends long on it.
    if (retry_now_ || now_seconds >= next_retry_) reopen(now_seconds);
}

void SdlAudioDevice::reopen(double now_seconds) {
    retry_now_ = false;
    next_retry_ = now_seconds + audio_retry_seconds;
    // A sound server that restarted leaves SDL's backend connected to the old one (for its device list
    // always, for the output too in some SDL versions): only starting the subsystem afresh connects again.
    release_output();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    subsystem_started_ = true;
    // Starting the subsystem announces the devices already there; only later arrivals are news. The
    // subsystem stays started after a failed open so that those arrivals are reported.
    SDL_FlushEvent(SDL_AUDIODEVICEADDED);
    if (open_default_output()) return;
    unheard_.reset();
    if (started_) SDL_PauseAudioDevice(device_, 0);
}

}  // namespace tessarix
