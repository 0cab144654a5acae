// Web Audio behind the audio device contract. The context, its node and the node's pull live on the JS side
// (Module.tessarixAudio); the node calls back into the device for each buffer.
#include "shell/web/web_audio_device.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/fatal.hpp"

namespace tessarix {

namespace {

// 0 when the context and its node exist; otherwise what stood in the way.
enum WebAudioOpen : int { Opened = 0, NoWebAudio = 1, RateRefused = 2, ContextFailed = 3 };

// clang-format off
EM_JS(int, web_audio_available, (), {
    return globalThis.AudioContext || globalThis.webkitAudioContext ? 1 : 0;
});

EM_JS(int, web_audio_create, (int sample_rate, int channel_count, int frames, void* device), {
    const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AudioContextClass) return 1;
    let context;
    try {
        context = new AudioContextClass({sampleRate: sample_rate, latencyHint: 'interactive'});
    } catch (error) {
        console.error(error);
        return 3;
    }
    if (context.sampleRate !== sample_rate) {
        context.close();
        return 2;
    }
    const node = context.createScriptProcessor(frames, 0, channel_count);
    node.onaudioprocess = (event) => {
        const output = event.outputBuffer;
        const count = output.length;
        const first = _tessarix_web_audio_pull(device, count) >> 2;
        for (let channel = 0; channel < channel_count; ++channel) {
            const data = output.getChannelData(channel);
            for (let i = 0; i < count; ++i) data[i] = HEAPF32[first + i * channel_count + channel];
        }
    };
    Module.tessarixAudio = {context: context, node: node};
    return 0;
});

EM_JS(void, web_audio_connect, (), {
    const audio = Module.tessarixAudio;
    if (audio) audio.node.connect(audio.context.destination);
});

EM_JS(int, web_audio_running, (), {
    const audio = Module.tessarixAudio;
    return audio && audio.context.state === 'running' ? 1 : 0;
});

EM_JS(void, web_audio_resume, (), {
    const audio = Module.tessarixAudio;
    if (audio && audio.context.state !== 'running') audio.context.resume().catch(() => {});
});

EM_JS(void, web_audio_destroy, (), {
    const audio = Module.tessarixAudio;
    if (!audio) return;
    audio.node.onaudioprocess = null;
    audio.node.disconnect();
    audio.context.close();
    delete Module.tessarixAudio;
});
// clang-format on

std::string create_problem(int result, int sample_rate) {
    switch (result) {
        case NoWebAudio: return "this browser has no Web Audio";
        case RateRefused: return "the browser would not run its audio at " + std::to_string(sample_rate) + " Hz";
        default: return "the browser would not create an audio context";
    }
}

}  // namespace

std::optional<std::string> WebAudioDevice::open(const AudioDeviceRequest& request) {
    if (auto problem = audio_request_problem(request)) return problem;
    if (opened_) return "the output is already open";
    if (web_audio_available() == 0) return std::string(create_problem(NoWebAudio, request.sample_rate));
    request_ = request;
    buffer_.assign(static_cast<std::size_t>(web_audio_buffer_frames) * static_cast<std::size_t>(request.channel_count),
                   0.0f);
    unheard_.emplace(request);
    opened_ = true;
    return std::nullopt;
}

void WebAudioDevice::start() {
    if (!opened_ || started_) return;
    started_ = true;
}

void WebAudioDevice::close() {
    if (!opened_) return;
    if (context_made_) web_audio_destroy();
    opened_ = false;
    started_ = false;
    context_made_ = false;
    frames_kept_ = 0;
    unheard_.reset();
}

void WebAudioDevice::make_context() {
    if (context_made_ || !started_) return;
    const int result = web_audio_create(request_.sample_rate, request_.channel_count, web_audio_buffer_frames, this);
    if (result != Opened) fatal_error(audio_output_failure(create_problem(result, request_.sample_rate)));
    web_audio_connect();
    context_made_ = true;
}

void WebAudioDevice::resume_in_gesture(double now_seconds) {
    if (!started_) return;
    // A gesture before the context is made makes it here, where the browser lets it start at once.
    make_context();
    if (web_audio_running() != 0) return;
    web_audio_resume();
    resume_asked_at_ = now_seconds;
}

void WebAudioDevice::keep_output(double now_seconds) {
    if (!started_) return;
    // Making the context can take from ten to hundreds of milliseconds (the first page of a browser waits for
    // its audio service): not in the first frame, which would show the board that much later for a sound
    // that cannot start before a gesture anyway.
    if (!context_made_ && ++frames_kept_ > 1) make_context();
    if (context_made_ && web_audio_running() != 0) {
        last_unheard_pull_ = -1.0;
        resume_asked_at_ = -1.0;
        return;
    }
    if (last_unheard_pull_ < 0.0) last_unheard_pull_ = now_seconds;
    // A resume on its way keeps what was played since the gesture for the node to play from its start; one
    // that does not come catches up unheard.
    if (resume_asked_at_ >= 0.0 && now_seconds - resume_asked_at_ < web_audio_resume_grace_seconds) return;
    unheard_->pull_for(now_seconds - last_unheard_pull_);
    last_unheard_pull_ = now_seconds;
}

float* WebAudioDevice::pull(int frames) {
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(request_.channel_count);
    if (buffer_.size() < samples) buffer_.resize(samples);
    if (started_ && request_.pull != nullptr) {
        request_.pull(request_.user, buffer_.data(), frames);
    } else {
        std::fill_n(buffer_.begin(), samples, 0.0f);
    }
    return buffer_.data();
}

}  // namespace tessarix

// The node's onaudioprocess calls this for each buffer it plays.
extern "C" EMSCRIPTEN_KEEPALIVE float* tessarix_web_audio_pull(void* device, int frames) {
    return static_cast<tessarix::WebAudioDevice*>(device)->pull(frames);
}
