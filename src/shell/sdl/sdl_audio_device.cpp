// The SDL backend's audio output: on a PulseAudio server (PipeWire's layer included) the game's own stream, the
// Linux part of the backend, built where libpulse is; elsewhere, and in a build without it, SDL2's, whose thread
// calls back for each buffer and passes it to the request's pull function as interleaved floats. When the output
// is lost, the game thread takes over pulling until the default output opens again.
#include "shell/sdl/sdl_audio_device.hpp"

#include <SDL.h>

#include <chrono>
#include <string_view>

#include "platform/fatal.hpp"
#include "shell/sdl/steady_ns.hpp"
#if TESSARIX_PULSEAUDIO
#include "shell/sdl/pulse_server_check.hpp"
#endif

namespace tessarix {
namespace {

void SDLCALL fill_sdl_buffer(void* user, Uint8* stream, int bytes) {
    auto& shared = *static_cast<SdlAudioDevice::CallbackShared*>(user);
    shared.last_pull_ns.store(steady_ns(), std::memory_order_relaxed);
    const AudioDeviceRequest& request = shared.request;
    // The format is fixed when opening (AUDIO_F32SYS, the requested channels): SDL converts after us.
    const int frame_bytes = request.channel_count * static_cast<int>(sizeof(float));
    request.pull(request.user, reinterpret_cast<float*>(stream), bytes / frame_bytes);
}

bool is_output_event(const SDL_Event& event, Uint32 type) { return event.type == type && event.adevice.iscapture == 0; }

#if TESSARIX_PULSEAUDIO
constexpr std::string_view pulseaudio_driver = "pulseaudio";
// A local server answers in milliseconds; one that does not counts as not there.
constexpr std::chrono::milliseconds pulse_patience{500};

// Whether the output may be PulseAudio: it is the driver in use, or the first open has no driver named or
// names it among others.
bool may_use_pulseaudio(const std::string& driver) {
    if (!driver.empty()) return driver == pulseaudio_driver;
    const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    return named == nullptr || named[0] == '\0' ||
           std::string_view(named).find(pulseaudio_driver) != std::string_view::npos;
}

// The names the shell gave SDL for the sound server's mixer list, for the game's own stream too.
PulseStreamNames pulse_stream_names() {
    const char* application = SDL_GetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME);
    const char* stream = SDL_GetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME);
    return {application != nullptr ? application : "", stream != nullptr ? stream : ""};
}
#endif

}  // namespace

std::optional<std::string> SdlAudioDevice::open(const AudioDeviceRequest& request) {
    if (output_open() || output_lost()) return "the audio output is already open";
    if (auto problem = audio_request_problem(request)) return problem;
    request_ = request;
    if (auto error = open_output()) {
        close();
        return error;
    }
    return std::nullopt;
}

bool SdlAudioDevice::output_open() const { return device_ != 0 || pulse_open(); }

#if TESSARIX_PULSEAUDIO
bool SdlAudioDevice::pulse_open() const { return pulse_ != nullptr; }
bool SdlAudioDevice::pulse_failed() const { return pulse_ != nullptr && pulse_->failed(); }
void SdlAudioDevice::start_pulse() {
    if (pulse_ != nullptr) pulse_->start();
}
void SdlAudioDevice::close_pulse() { pulse_.reset(); }
#else
// A build without libpulse: SDL's audio alone, its own PulseAudio backend included.
bool SdlAudioDevice::pulse_open() const { return false; }
bool SdlAudioDevice::pulse_failed() const { return false; }
void SdlAudioDevice::start_pulse() {}
void SdlAudioDevice::close_pulse() {}
#endif

std::optional<std::string> SdlAudioDevice::open_output() {
#if TESSARIX_PULSEAUDIO
    // Never another backend than the one that played: a restarted server comes back where it was, and a
    // machine whose ALSA reaches the sound card directly must not have it taken while its server is away.
    if (may_use_pulseaudio(driver_)) {
        switch (pulse_server_output(pulse_stream_names().application, pulse_patience)) {
            case PulseServerOutput::NoSink: return std::string("the sound server has no output device");
            case PulseServerOutput::HasDefaultSink: return open_pulse_output();
            case PulseServerOutput::Unknown:
                if (driver_ == pulseaudio_driver) return std::string("the sound server does not answer");
                break;
        }
    }
    if (auto error = start_subsystem()) return error;
    if (driver_ == pulseaudio_driver) {
        // The server answered SDL, if not the check: SDL's backend goes again, and the game's own stream plays.
        release_output();
        return open_pulse_output();
    }
#else
    if (auto error = start_subsystem()) return error;
#endif
    return open_default_output();
}

#if TESSARIX_PULSEAUDIO
std::optional<std::string> SdlAudioDevice::open_pulse_output() {
    auto output = std::make_unique<PulseAudioOutput>(request_, shared_.last_pull_ns);
    if (auto error = output->open(pulse_stream_names())) return error;
    driver_ = pulseaudio_driver;
    pulse_ = std::move(output);
    shared_.last_pull_ns.store(steady_ns(), std::memory_order_relaxed);
    buffer_frames_ = request_.buffer_frames;
    return std::nullopt;
}
#endif

std::optional<std::string> SdlAudioDevice::start_subsystem() {
    if (!driver_.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver_.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string(SDL_GetError());
    subsystem_started_ = true;
    if (driver_.empty()) {
        const char* driver = SDL_GetCurrentAudioDriver();
        if (driver != nullptr) driver_ = driver;
    }
    // Starting the subsystem announces the devices already there; only later arrivals are news. The
    // subsystem stays started after a failed open so that those arrivals are reported.
    SDL_FlushEvent(SDL_AUDIODEVICEADDED);
    return std::nullopt;
}

std::optional<std::string> SdlAudioDevice::open_default_output() {
    SDL_AudioSpec wanted{};
    wanted.freq = request_.sample_rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(request_.channel_count);
    wanted.samples = static_cast<Uint16>(request_.buffer_frames);
    wanted.callback = &fill_sdl_buffer;
    wanted.userdata = &shared_;
    SDL_AudioSpec obtained{};
    // Rate, format and channels stay as asked, SDL converting if the device differs; the buffer size is
    // the device's choice.
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) return std::string(SDL_GetError());
    shared_.last_pull_ns.store(steady_ns(), std::memory_order_relaxed);
    device_ = device;
    buffer_frames_ = obtained.samples;
    return std::nullopt;
}

void SdlAudioDevice::start() {
    if (!output_open() && !output_lost()) return;
    started_ = true;
    start_output();
}

void SdlAudioDevice::start_output() {
    shared_.last_pull_ns.store(steady_ns(), std::memory_order_relaxed);
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
    start_pulse();
}

bool SdlAudioDevice::output_silent() const {
    if (!output_open() || !started_) return false;
    const std::int64_t since = steady_ns() - shared_.last_pull_ns.load(std::memory_order_relaxed);
    return static_cast<double>(since) / 1e9 >= audio_silence_seconds;
}

void SdlAudioDevice::lose_output(double now_seconds) {
    release_output();
    unheard_.emplace(request_);
    last_unheard_pull_ = now_seconds;
    // One line for the outage, none per attempt; the game goes on meanwhile.
    (void)write_standard_error(
        "Tessarix: the sound output went away; the game plays on silently and tries to bring "
        "it back every second.\n");
}

void SdlAudioDevice::release_output() {
    // Returns only once SDL's or libpulse's thread has stopped, so the mixer may be freed, or pulled by another
    // thread, after it.
    close_pulse();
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
    if (removed_ || output_silent() || pulse_failed()) {
        removed_ = false;
        lose_output(now_seconds);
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
    if (open_output()) return;
    unheard_.reset();
    if (started_) start_output();
}

}  // namespace tessarix
