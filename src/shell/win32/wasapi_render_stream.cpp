// The endpoint stream: activation, the float format handed to the audio engine, the choice between the
// low-latency and the classic shared mode, and the refill that pulls the mixer straight into the engine's buffer.
#include "shell/win32/wasapi_render_stream.hpp"

#include <limits>

namespace tessarix {
namespace {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, spelled out so that no GUID library is linked for it.
constexpr GUID float_subformat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The engine signals every few milliseconds while a stream runs. Some drivers stop signalling, with no
// error, once their endpoint is gone; this long without a signal counts as a broken stream.
constexpr DWORD silent_engine_ms = 1000;

WAVEFORMATEXTENSIBLE float_format(const AudioDeviceRequest& request) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = static_cast<WORD>(request.channel_count);
    format.Format.nSamplesPerSec = static_cast<DWORD>(request.sample_rate);
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = static_cast<WORD>(request.channel_count * 4);
    format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = request.channel_count == 2   ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT)
                           : request.channel_count == 1 ? SPEAKER_FRONT_CENTER
                                                        : 0;
    format.SubFormat = float_subformat;
    return format;
}

// 100-nanosecond units, as the audio client counts time.
REFERENCE_TIME hundred_nanoseconds(int frames, int sample_rate) {
    return static_cast<REFERENCE_TIME>(10'000'000.0 * frames / sample_rate);
}

int frames_in(REFERENCE_TIME duration, int sample_rate) {
    return static_cast<int>((duration * sample_rate + 5'000'000) / 10'000'000);
}

// The codes with which a system says that it has no low-latency shared stream for us, while the classic
// shared mode may still serve: no IAudioClient3 (before Windows 10), an implementation that leaves it out,
// an engine whose period or format another client has fixed, a period the engine no longer grants, or our
// float format, which only the classic initialisation has converted to the engine's. Anything else, an
// endpoint gone above all, fails the open as it would have failed the classic one.
bool low_latency_not_offered(HRESULT result) {
    switch (result) {
        case E_NOINTERFACE:
        case E_NOTIMPL:
        case AUDCLNT_E_UNSUPPORTED_FORMAT:
        case AUDCLNT_E_ENGINE_PERIODICITY_LOCKED:
        case AUDCLNT_E_ENGINE_FORMAT_LOCKED:
        case AUDCLNT_E_INVALID_DEVICE_PERIOD: return true;
        default: return false;
    }
}

}  // namespace

std::optional<std::string> RenderStream::open(IMMDeviceEnumerator& endpoints, const AudioDeviceRequest& request,
                                              HANDLE ready) {
    close();
    request_ = request;
    ready_ = ready;
    const char* step = "";
    const HRESULT result = activate(endpoints, step);
    if (SUCCEEDED(result)) return std::nullopt;
    close();
    return describe_failure(step, result);
}

HRESULT RenderStream::activate(IMMDeviceEnumerator& endpoints, const char*& step) {
    step = "finding the default audio endpoint";
    HRESULT result = endpoints.GetDefaultAudioEndpoint(eRender, eConsole, device_.put());
    if (FAILED(result)) return result;
    step = "activating the audio client";
    result = activate_client();
    if (FAILED(result)) return result;

    step = "initialising the audio stream";
    const WAVEFORMATEXTENSIBLE format = float_format(request_);
    const auto& wave = reinterpret_cast<const WAVEFORMATEX&>(format);
    bool client_spent = false;
    result = initialize_low_latency(wave, client_spent);
    if (low_latency_not_offered(result)) {
        if (client_spent) {
            step = "activating the audio client";
            result = activate_client();
            if (FAILED(result)) return result;
            step = "initialising the audio stream";
        }
        result = initialize_classic(wave);
    }
    if (FAILED(result)) return result;
    return finish_opening(step);
}

HRESULT RenderStream::activate_client() {
    return device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.put_void());
}

HRESULT RenderStream::initialize_low_latency(const WAVEFORMATEX& format, bool& client_spent) {
    client_spent = false;
    ComRef<IAudioClient3> client;
    HRESULT result = client_->QueryInterface(__uuidof(IAudioClient3), client.put_void());
    if (FAILED(result)) return result;
    UINT32 default_period = 0;
    UINT32 fundamental_period = 0;
    UINT32 min_period = 0;
    UINT32 max_period = 0;
    result = client->GetSharedModeEnginePeriod(&format, &default_period, &fundamental_period, &min_period, &max_period);
    if (FAILED(result)) return result;
    if (min_period == 0 || min_period > static_cast<UINT32>(std::numeric_limits<int>::max())) return E_NOTIMPL;
    client_spent = true;
    // The event-callback flag is the only stream flag this initialisation takes: no conversion by the
    // engine, which refuses a format that is not its own, and the classic initialisation takes over.
    result = client->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, min_period, &format, nullptr);
    if (FAILED(result)) return result;
    timing_.period_frames = static_cast<int>(min_period);
    timing_.low_latency = true;
    // While another stream holds the engine at a longer period, ours runs at that one.
    WAVEFORMATEX* engine_format = nullptr;
    UINT32 current_period = 0;
    if (SUCCEEDED(client->GetCurrentSharedModeEnginePeriod(&engine_format, &current_period)) && current_period > 0 &&
        current_period <= static_cast<UINT32>(std::numeric_limits<int>::max()))
        timing_.period_frames = static_cast<int>(current_period);
    CoTaskMemFree(engine_format);
    return S_OK;
}

HRESULT RenderStream::initialize_classic(const WAVEFORMATEX& format) {
    // A shared stream never runs faster than the engine's period, whatever it asks for, so the device's
    // minimum period is the smallest wish there is: the engine rounds it up to the smallest buffer it serves.
    // Without it, the request's own wish.
    REFERENCE_TIME engine_period = 0;
    REFERENCE_TIME min_period = 0;
    const bool periods_known =
        SUCCEEDED(client_->GetDevicePeriod(&engine_period, &min_period)) && engine_period > 0 && min_period > 0;
    const REFERENCE_TIME wished =
        periods_known ? min_period : hundred_nanoseconds(request_.buffer_frames, request_.sample_rate);
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    const HRESULT result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, wished, 0, &format, nullptr);
    if (FAILED(result)) return result;
    timing_.period_frames = periods_known ? frames_in(engine_period, request_.sample_rate) : 0;
    timing_.low_latency = false;
    return S_OK;
}

HRESULT RenderStream::finish_opening(const char*& step) {
    step = "reading the buffer size";
    UINT32 frames = 0;
    HRESULT result = client_->GetBufferSize(&frames);
    if (FAILED(result)) return result;
    if (frames == 0 || frames > static_cast<UINT32>(std::numeric_limits<int>::max())) return E_UNEXPECTED;
    step = "getting the render client";
    result = client_->GetService(__uuidof(IAudioRenderClient), render_.put_void());
    if (FAILED(result)) return result;
    step = "setting the buffer event";
    result = client_->SetEventHandle(ready_);
    if (FAILED(result)) return result;
    timing_.buffer_frames = static_cast<int>(frames);
    // Only reported, so an engine that keeps it to itself leaves it unknown.
    REFERENCE_TIME latency = 0;
    if (SUCCEEDED(client_->GetStreamLatency(&latency)) && latency > 0) timing_.stream_latency = latency;
    return S_OK;
}

StreamEnd RenderStream::play_until(HANDLE stop, HANDLE default_changed) {
    if (FAILED(refill())) return StreamEnd::Failed;
    if (FAILED(client_->Start())) return StreamEnd::Failed;
    started_ = true;
    // In order of precedence: a close or a move wins over a refill that is due at the same moment.
    const HANDLE waits[] = {stop, default_changed, ready_};
    for (;;) {
        switch (WaitForMultipleObjects(3, waits, FALSE, silent_engine_ms)) {
            case WAIT_OBJECT_0: return StreamEnd::Stopped;
            case WAIT_OBJECT_0 + 1: return StreamEnd::DefaultChanged;
            case WAIT_OBJECT_0 + 2:
                if (FAILED(refill())) return StreamEnd::Failed;
                break;
            default: return StreamEnd::Failed;
        }
    }
}

void RenderStream::close() {
    if (started_) client_->Stop();
    started_ = false;
    render_.reset();
    client_.reset();
    device_.reset();
    timing_ = StreamTiming{};
}

HRESULT RenderStream::refill() {
    UINT32 padding = 0;
    HRESULT result = client_->GetCurrentPadding(&padding);
    if (FAILED(result)) return result;
    const auto buffer_frames = static_cast<UINT32>(timing_.buffer_frames);
    if (padding > buffer_frames) return E_UNEXPECTED;
    const UINT32 free_frames = buffer_frames - padding;
    if (free_frames == 0) return S_OK;
    BYTE* data = nullptr;
    result = render_->GetBuffer(free_frames, &data);
    if (FAILED(result)) return result;
    request_.pull(request_.user, reinterpret_cast<float*>(data), static_cast<int>(free_frames));
    return render_->ReleaseBuffer(free_frames, 0);
}

}  // namespace tessarix
