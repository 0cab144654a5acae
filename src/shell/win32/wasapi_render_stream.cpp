// The endpoint stream: activation, the float format handed to the audio engine, the choice between the
// low-latency and the classic shared mode, and the refill that pulls the mixer straight into the engine's buffer.
#include "shell/win32/wasapi_render_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "audio/mixer.hpp"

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

int frames_in(REFERENCE_TIME duration, int sample_rate) {
    return static_cast<int>((duration * sample_rate + 5'000'000) / 10'000'000);
}

}  // namespace

std::optional<UINT32> low_latency_period(UINT32 fundamental_period, UINT32 min_period, UINT32 max_period,
                                         UINT32 block_frames) {
    if (fundamental_period == 0 || min_period == 0 || min_period > max_period) return std::nullopt;
    // In 64 bits, where rounding up near the top of UINT32 cannot wrap; the timing keeps the period as an int.
    const std::uint64_t fundamental = fundamental_period;
    const std::uint64_t shortest = std::max(min_period, block_frames);
    const std::uint64_t period = (shortest + fundamental - 1) / fundamental * fundamental;
    if (period > max_period || period > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<UINT32>(period);
}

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

    const WAVEFORMATEXTENSIBLE format = float_format(request_);
    const auto& wave = reinterpret_cast<const WAVEFORMATEX&>(format);
    bool client_spent = false;
    result = open_low_latency(wave, client_spent, step);
    // A lost endpoint would fail the classic stream too; any other refusal, from a system without the low-latency
    // stream to a driver that takes it and then stumbles, leaves the classic stream to try.
    if (SUCCEEDED(result) || result == AUDCLNT_E_DEVICE_INVALIDATED) return result;
    render_.reset();
    timing_ = StreamTiming{};
    if (client_spent) {
        step = "activating the audio client";
        result = activate_client();
        if (FAILED(result)) return result;
    }
    step = "initialising the audio stream";
    result = initialize_classic(wave);
    if (FAILED(result)) return result;
    return finish_opening(step);
}

HRESULT RenderStream::activate_client() {
    return device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.put_void());
}

HRESULT RenderStream::open_low_latency(const WAVEFORMATEX& format, bool& client_spent, const char*& step) {
    step = "initialising the audio stream";
    const HRESULT result = initialize_low_latency(format, client_spent);
    if (FAILED(result)) return result;
    return finish_opening(step);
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
    const std::optional<UINT32> period =
        low_latency_period(fundamental_period, min_period, max_period, static_cast<UINT32>(mixer_block_frames));
    if (!period) return E_NOTIMPL;
    client_spent = true;
    // The event-callback flag is the only stream flag this initialisation takes: no conversion by the
    // engine, which refuses a format that is not its own, and the classic initialisation takes over.
    result = client->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, *period, &format, nullptr);
    if (FAILED(result)) return result;
    timing_.period_frames = static_cast<int>(*period);
    timing_.low_latency = true;
    // The engine runs the endpoint at one period for all its streams: while another stream holds it at a
    // longer one, or has asked for a shorter one, ours is woken at that one.
    WAVEFORMATEX* engine_format = nullptr;
    UINT32 current_period = 0;
    if (SUCCEEDED(client->GetCurrentSharedModeEnginePeriod(&engine_format, &current_period)) && current_period > 0 &&
        current_period <= static_cast<UINT32>(std::numeric_limits<int>::max()))
        timing_.period_frames = static_cast<int>(current_period);
    CoTaskMemFree(engine_format);
    return S_OK;
}

HRESULT RenderStream::initialize_classic(const WAVEFORMATEX& format) {
    // An event-driven shared stream asks for neither a buffer duration nor a period: the engine sizes the buffer
    // from its own period, which a shared stream cannot shorten anyway.
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    const HRESULT result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 0, 0, &format, nullptr);
    if (FAILED(result)) return result;
    timing_.low_latency = false;
    // Only reported, so an engine that keeps its period to itself leaves it unknown.
    REFERENCE_TIME engine_period = 0;
    REFERENCE_TIME min_period = 0;
    if (SUCCEEDED(client_->GetDevicePeriod(&engine_period, &min_period)) && engine_period > 0)
        timing_.period_frames = frames_in(engine_period, request_.sample_rate);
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
