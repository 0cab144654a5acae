// Web Audio behind the audio device contract. The context and its node live on the JS side (Module.tessarixAudio).
// Where the browser has AudioWorklet, the node is the audio thread's: the game's mixer runs there in a module of
// its own (audio_worklet_module.cpp), the layer hands its clips and plays over to this device, and the page's
// thread only posts them. Elsewhere (no secure context, an old browser) a ScriptProcessorNode pulls the game's
// mixer on the page's thread, as before.
#include "shell/web/web_audio_device.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/fatal.hpp"

namespace tessarix {
namespace {

// 0 when the context and its node exist; otherwise what stood in the way.
enum WebAudioOpen : int { Opened = 0, NoWebAudio = 1, ContextFailed = 3 };

// clang-format off
EM_JS(int, web_audio_available, (), {
    return globalThis.AudioContext || globalThis.webkitAudioContext ? 1 : 0;
});

// The context at the rate asked for, which a browser may not give: its own rate is read back.
EM_JS(int, web_audio_create_context, (int sample_rate), {
    const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AudioContextClass) return 1;
    try {
        const context = new AudioContextClass({sampleRate: sample_rate, latencyHint: 'interactive'});
        Module.tessarixAudio = {context: context, node: null, clips: [], pending: []};
    } catch (error) {
        console.error(error);
        return 3;
    }
    return 0;
});

EM_JS(int, web_audio_context_rate, (), {
    return Module.tessarixAudio.context.sampleRate;
});

EM_JS(int, web_audio_has_worklet, (), {
    const audio = Module.tessarixAudio;
    return audio.context.audioWorklet && typeof AudioWorkletNode === 'function' ? 1 : 0;
});

// The processor's script and the mixer's module, fetched and compiled beside each other; the node is made once
// both are in, with the clips so far, and the plays posted meanwhile follow. A page whose audio files cannot be
// had is a damaged install: the game stops with a report, as when tessarix.wasm is missing.
EM_JS(void, web_audio_start_worklet, (int channel_count), {
    const audio = Module.tessarixAudio;
    // By the page's version, as the page asks for its other files.
    const locate = (name) => (Module.locateFile ? Module.locateFile(name) : name);
    const module = fetch(locate('tessarix-audio.wasm')).then((response) => {
        if (!response.ok) throw new Error('tessarix-audio.wasm: HTTP ' + response.status);
        return response.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
    const processor = audio.context.audioWorklet.addModule(locate('tessarix-audio-worklet.js'));
    Promise.all([processor, module]).then((loaded) => {
        if (Module.tessarixAudio !== audio) return;
        const node = new AudioWorkletNode(audio.context, 'tessarix-mixer', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channel_count],
            processorOptions: {module: loaded[1], clips: audio.clips}});
        node.connect(audio.context.destination);
        audio.node = node;
        for (const message of audio.pending) node.port.postMessage(message);
        audio.pending = [];
    }).catch((error) => {
        console.error(error);
        abort('the audio thread could not start: ' + error);
    });
});

EM_JS(void, web_audio_add_clip, (const void* bytes, int size), {
    const audio = Module.tessarixAudio;
    const clip = HEAPU8.slice(bytes, bytes + size);
    audio.clips.push(clip);
    if (audio.node) audio.node.port.postMessage({clip: clip});
});

EM_JS(void, web_audio_post_play, (int clip_index, int looping, float volume), {
    const audio = Module.tessarixAudio;
    const message = {play: clip_index, looping: looping !== 0, volume: volume};
    if (audio.node) audio.node.port.postMessage(message); else audio.pending.push(message);
});

// What the worklet's mixer would have played while the context did not run: mixed and thrown away there, after
// the plays posted before it, as the script node's mixer is pulled unheard.
EM_JS(void, web_audio_post_unheard, (double seconds), {
    const audio = Module.tessarixAudio;
    const message = {unheard: seconds};
    if (audio.node) audio.node.port.postMessage(message); else audio.pending.push(message);
});

EM_JS(void, web_audio_start_script_node, (int channel_count, int frames, void* device), {
    const audio = Module.tessarixAudio;
    const node = audio.context.createScriptProcessor(frames, 0, channel_count);
    node.onaudioprocess = (event) => {
        const output = event.outputBuffer;
        const count = output.length;
        const first = _tessarix_web_audio_pull(device, count) >> 2;
        for (let channel = 0; channel < channel_count; ++channel) {
            const data = output.getChannelData(channel);
            for (let i = 0; i < count; ++i) data[i] = HEAPF32[first + i * channel_count + channel];
        }
    };
    node.connect(audio.context.destination);
    audio.node = node;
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
    if (audio.node) {
        audio.node.onaudioprocess = null;
        audio.node.disconnect();
    }
    audio.context.close();
    delete Module.tessarixAudio;
});
// clang-format on

std::string create_problem(int result) {
    return result == NoWebAudio ? "this browser has no Web Audio" : "the browser would not create an audio context";
}

}  // namespace

std::optional<std::string> WebAudioDevice::open(const AudioDeviceRequest& request) {
    if (auto problem = audio_request_problem(request)) return problem;
    if (opened_) return "the output is already open";
    if (web_audio_available() == 0) return create_problem(NoWebAudio);
    request_ = request;
    buffer_.assign(static_cast<std::size_t>(web_audio_buffer_frames) * static_cast<std::size_t>(request.channel_count),
                   0.0f);
    unheard_.emplace(request);
    opened_ = true;
    return std::nullopt;
}

int WebAudioDevice::buffer_frames() const {
    if (!opened_) return 0;
    return worklet_ ? web_audio_quantum_frames : web_audio_buffer_frames;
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
    worklet_ = false;
    converter_.reset();
    unheard_.reset();
}

void WebAudioDevice::make_context() {
    if (context_made_ || !started_) return;
    const int result = web_audio_create_context(request_.sample_rate);
    if (result != Opened) fatal_error(audio_output_failure(create_problem(result)));
    const int rate = web_audio_context_rate();
    context_made_ = true;
    if (web_audio_has_worklet() != 0 && request_.hand_over != nullptr) {
        // The worklet converts to the context's rate itself.
        worklet_ = true;
        web_audio_start_worklet(request_.channel_count);
        request_.hand_over(request_.user, this);
        return;
    }
    if (rate != request_.sample_rate) converter_.emplace(rate);
    web_audio_start_script_node(request_.channel_count, web_audio_buffer_frames, this);
}

void WebAudioDevice::resume_in_gesture(double now_seconds) {
    if (!started_) return;
    now_seconds_ = now_seconds;
    // A gesture before the context is made makes it here, where the browser lets it start at once.
    make_context();
    if (web_audio_running() != 0) return;
    web_audio_resume();
    resume_asked_at_ = now_seconds;
}

void WebAudioDevice::keep_output(double now_seconds) {
    if (!started_) return;
    now_seconds_ = now_seconds;
    // Making the context can take from ten to hundreds of milliseconds (the first page of a browser waits for
    // its audio service): not in the first frame, which would show the board that much later for a sound
    // that cannot start before a gesture anyway. The output starts inside the first frame, so the first call
    // here comes before the second.
    if (!context_made_) make_context();
    if (context_made_ && web_audio_running() != 0) {
        last_unheard_pull_ = -1.0;
        resume_asked_at_ = -1.0;
        return;
    }
    if (last_unheard_pull_ < 0.0) last_unheard_pull_ = now_seconds;
    // A resume on its way keeps what was played since the gesture for the node to play from its start; one
    // that does not come catches up unheard.
    if (resume_on_its_way()) return;
    if (worklet_) {
        if (now_seconds > last_unheard_pull_) web_audio_post_unheard(now_seconds - last_unheard_pull_);
    } else {
        unheard_->pull_for(now_seconds - last_unheard_pull_);
    }
    last_unheard_pull_ = now_seconds;
}

bool WebAudioDevice::resume_on_its_way() const {
    return resume_asked_at_ >= 0.0 && now_seconds_ - resume_asked_at_ < web_audio_resume_grace_seconds;
}

void WebAudioDevice::add_clip(std::span<const std::uint8_t> bytes) {
    web_audio_add_clip(bytes.data(), static_cast<int>(bytes.size()));
}

void WebAudioDevice::play(std::uint32_t clip_index, bool looping, float volume) {
    web_audio_post_play(static_cast<int>(clip_index), looping ? 1 : 0, volume);
}

float* WebAudioDevice::pull(int frames) {
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(request_.channel_count);
    if (buffer_.size() < samples) buffer_.resize(samples);
    if (!started_ || request_.pull == nullptr) {
        std::fill_n(buffer_.begin(), samples, 0.0f);
    } else if (converter_) {
        converter_->convert(buffer_.data(), frames,
                            [&](float* out, int count) { request_.pull(request_.user, out, count); });
    } else {
        request_.pull(request_.user, buffer_.data(), frames);
    }
    return buffer_.data();
}

}  // namespace tessarix

// The script node's onaudioprocess calls this for each buffer it plays.
extern "C" EMSCRIPTEN_KEEPALIVE float* tessarix_web_audio_pull(void* device, int frames) {
    return static_cast<tessarix::WebAudioDevice*>(device)->pull(frames);
}
