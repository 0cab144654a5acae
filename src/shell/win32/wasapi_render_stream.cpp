// The endpoint stream: activation, the float format handed to the audio engine, and the refill that pulls
// the mixer straight into the engine's buffer.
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
    result = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.put_void());
    if (FAILED(result)) return result;

    step = "initialising the audio stream";
    const WAVEFORMATEXTENSIBLE format = float_format(request_);
    // The wish in 100-nanosecond units; the engine rounds it up to what it can serve.
    const auto wished = static_cast<REFERENCE_TIME>(10'000'000.0 * request_.buffer_frames / request_.sample_rate);
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, wished, 0,
                                 reinterpret_cast<const WAVEFORMATEX*>(&format), nullptr);
    if (FAILED(result)) return result;
    step = "reading the buffer size";
    UINT32 frames = 0;
    result = client_->GetBufferSize(&frames);
    if (FAILED(result)) return result;
    if (frames == 0 || frames > static_cast<UINT32>(std::numeric_limits<int>::max())) return E_UNEXPECTED;
    step = "getting the render client";
    result = client_->GetService(__uuidof(IAudioRenderClient), render_.put_void());
    if (FAILED(result)) return result;
    step = "setting the buffer event";
    result = client_->SetEventHandle(ready_);
    if (FAILED(result)) return result;
    buffer_frames_ = frames;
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
    buffer_frames_ = 0;
}

HRESULT RenderStream::refill() {
    UINT32 padding = 0;
    HRESULT result = client_->GetCurrentPadding(&padding);
    if (FAILED(result)) return result;
    if (padding > buffer_frames_) return E_UNEXPECTED;
    const UINT32 free_frames = buffer_frames_ - padding;
    if (free_frames == 0) return S_OK;
    BYTE* data = nullptr;
    result = render_->GetBuffer(free_frames, &data);
    if (FAILED(result)) return result;
    request_.pull(request_.user, reinterpret_cast<float*>(data), static_cast<int>(free_frames));
    return render_->ReleaseBuffer(free_frames, 0);
}

}  // namespace tessarix
