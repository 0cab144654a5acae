// WASAPI output. All COM work happens on the output thread, in its own multithreaded apartment: it opens
// the endpoint, reports the outcome to open(), waits for start(), then refills the endpoint buffer each
// time the audio engine signals, until close(). The refill loop allocates nothing.
#include "platform/win32/wasapi_audio_device.hpp"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <future>
#include <limits>
#include <utility>

namespace tessarix {

namespace {

// Plays the request's audio through a shared-mode WASAPI stream that a dedicated thread creates,
// feeds and releases. open() starts that thread and blocks on a future until it delivers this
// struct, so a failure over there becomes open()'s return value. From then on the two sides talk
// through two events in control_: one lets playback begin, the other ends the thread. close()
// joins the thread, so the pull function is not called after it returns.
struct OpenOutcome {
    std::optional<std::string> error;
    int buffer_frames = 0;
};

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, spelled out so that no GUID library is linked for it.
constexpr GUID float_subformat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::string utf8_from_wide(const wchar_t* text, int length) {
    // The first call only measures. The length is passed explicitly, so no terminator is counted,
    // and a result of 0 gives an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

std::string hex_code(HRESULT result) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Failure codes are negative as HRESULT; the unsigned value gives the usual eight digits,
    // highest first, such as 0x80004005.
    const auto value = static_cast<unsigned long>(result);
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xFu];
    return text;
}

// "step: the system's words for the code", or the code in hex where the system has no words for it.
std::string describe_failure(const char* step, HRESULT result) {
    wchar_t* message = nullptr;
    // The system allocates the text and stores its address through the cast pointer, hence
    // LocalFree below. Placeholders such as %1 stay as they are, because no arguments are passed
    // for them.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string words = length > 0 ? utf8_from_wide(message, static_cast<int>(length)) : std::string();
    if (message != nullptr) LocalFree(message);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return std::string(step) + ": " + (words.empty() ? hex_code(result) : words);
}

// Owns one COM reference and releases it on destruction, so the early returns in
// RenderStream::open leak nothing. Copying is deleted because two owners would release the same
// reference twice.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    // For calls that return a new reference. It overwrites the pointer without releasing an
    // earlier one, so use it only while the pointer is null.
    Interface** put() { return &pointer_; }
    void** put_void() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

// Ties COM's initialisation to a scope on the thread that creates it. Only a successful
// CoInitializeEx, S_FALSE included, is balanced by CoUninitialize.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    [[nodiscard]] HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

// An auto-reset event: the wait it satisfies clears it again, so a signal wakes the refill loop
// once. If creation fails the handle is null, which RenderStream::open checks before using it.
class Event {
public:
    Event() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Event() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    [[nodiscard]] HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

WAVEFORMATEXTENSIBLE float_format(const AudioDeviceRequest& request) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = static_cast<WORD>(request.channel_count);
    format.Format.nSamplesPerSec = static_cast<DWORD>(request.sample_rate);
    format.Format.wBitsPerSample = 32;
    // Bytes per frame across all channels: 2 channels of 4-byte floats make 8, and at 48000 Hz the
    // next line gives 384000 bytes per second.
    format.Format.nBlockAlign = static_cast<WORD>(request.channel_count * 4);
    format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 32;
    // Only mono and stereo name their speakers; for other counts a mask of 0 leaves the channels
    // unassigned.
    format.dwChannelMask = request.channel_count == 2 ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT)
                           : request.channel_count == 1 ? SPEAKER_FRONT_CENTER
                                                        : 0;
    format.SubFormat = float_subformat;
    return format;
}

// One opened endpoint stream, owned by the output thread.
class RenderStream {
public:
    // A printable description on failure.
    std::optional<std::string> open(const AudioDeviceRequest& request) {
        request_ = request;
        HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                          __uuidof(IMMDeviceEnumerator), enumerator_.put_void());
        if (FAILED(result)) return describe_failure("creating the device enumerator", result);
        result = enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device_.put());
        if (FAILED(result)) return describe_failure("finding the default audio endpoint", result);
        result = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.put_void());
        if (FAILED(result)) return describe_failure("activating the audio client", result);

        const WAVEFORMATEXTENSIBLE format = float_format(request);
        // The wish in 100-nanosecond units; the engine rounds it up to what it can serve.
        const auto wished = static_cast<REFERENCE_TIME>(10'000'000.0 * request.buffer_frames / request.sample_rate);
        // The conversion flags let the engine accept the request's rate and channel count when its
        // own mix format differs, so the pull function need not know the device's format.
        const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                            AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
        // 480 frames at 48000 Hz make a wish of 100000 units, or 10 ms. The 0 after it is the
        // period, which shared mode requires to be zero.
        result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, wished, 0,
                                     reinterpret_cast<const WAVEFORMATEX*>(&format), nullptr);
        if (FAILED(result)) return describe_failure("initialising the audio stream", result);
        UINT32 frames = 0;
        result = client_->GetBufferSize(&frames);
        if (FAILED(result)) return describe_failure("reading the buffer size", result);
        // The count is later handed to the pull function as an int, so a larger one is refused, as
        // is an empty buffer.
        if (frames == 0 || frames > static_cast<UINT32>(std::numeric_limits<int>::max())) {
            return describe_failure("reading the buffer size", E_UNEXPECTED);
        }
        buffer_frames_ = frames;
        result = client_->GetService(__uuidof(IAudioRenderClient), render_.put_void());
        if (FAILED(result)) return describe_failure("getting the render client", result);
        if (ready_.get() == nullptr) {
            return describe_failure("creating the buffer event", HRESULT_FROM_WIN32(GetLastError()));
        }
        result = client_->SetEventHandle(ready_.get());
        if (FAILED(result)) return describe_failure("setting the buffer event", result);
        return std::nullopt;
    }

    [[nodiscard]] int buffer_frames() const { return static_cast<int>(buffer_frames_); }

    // Until the stop event: refills the buffer whenever the engine has taken some of it. A device that
    // fails on the way (unplugged, say) goes silent and the thread waits for the stop.
    void play_until(HANDLE stop) {
        // The buffer is filled once before the stream starts, so playback opens with mixed audio
        // rather than a gap.
        if (refill() && SUCCEEDED(client_->Start())) {
            const HANDLE waits[] = {stop, ready_.get()};
            while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                if (!refill()) break;
            }
            client_->Stop();
        }
        // Reached after a failure as well as after a stop. The stop event is manual-reset, so if
        // the loop above has already seen it, this wait returns at once.
        WaitForSingleObject(stop, INFINITE);
    }

private:
    bool refill() {
        UINT32 padding = 0;
        if (FAILED(client_->GetCurrentPadding(&padding))) return false;
        // Padding is what is queued but not yet played: with a buffer of 1056 frames and 576
        // queued, 480 are pulled.
        const UINT32 free_frames = buffer_frames_ - padding;
        // Nothing to write is not a failure; the loop goes on to wait for the next signal.
        if (free_frames == 0) return true;
        BYTE* data = nullptr;
        if (FAILED(render_->GetBuffer(free_frames, &data))) return false;
        // The mixer writes straight into the endpoint's memory, which is valid only until
        // ReleaseBuffer. The callback therefore has to fill all the frames within this call.
        request_.pull(request_.user, reinterpret_cast<float*>(data), static_cast<int>(free_frames));
        return SUCCEEDED(render_->ReleaseBuffer(free_frames, 0));
    }

    AudioDeviceRequest request_{};
    // Declared in the order they are obtained, so destruction releases them in reverse, the render
    // client before the audio client it came from.
    ComRef<IMMDeviceEnumerator> enumerator_;
    ComRef<IMMDevice> device_;
    ComRef<IAudioClient> client_;
    ComRef<IAudioRenderClient> render_;
    Event ready_;
    UINT32 buffer_frames_ = 0;
};

void run_output_thread(const WasapiAudioDevice::Control& control, std::promise<OpenOutcome> opened) {
    // Declared before the stream so that it is destroyed after it: the COM references must be
    // released before CoUninitialize.
    const ComApartment apartment;
    if (FAILED(apartment.result())) {
        opened.set_value({describe_failure("initialising COM", apartment.result()), 0});
        return;
    }
    RenderStream stream;
    if (auto error = stream.open(control.request)) {
        opened.set_value({std::move(error), 0});
        return;
    }
    // This unblocks open(). The stream is ready by now but stays silent until start().
    opened.set_value({std::nullopt, stream.buffer_frames()});
    // Stop comes first because the wait reports the lowest signalled index: if both events are
    // set, the thread leaves without playing.
    const HANDLE waits[] = {control.stop_event, control.start_event};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    stream.play_until(control.stop_event);
}

}  // namespace

std::optional<std::string> WasapiAudioDevice::open(const AudioDeviceRequest& request) {
    if (thread_.joinable()) return "the audio output is already open";
    if (request.pull == nullptr || request.channel_count < 1 || request.channel_count > 8 || request.sample_rate < 1 ||
        request.buffer_frames < 1) {
        return "the audio output needs a callback, 1 to 8 channels, a sample rate and a buffer";
    }
    control_.request = request;
    // Both events are manual-reset and stay set once signalled. The stop event needs this, since
    // play_until() may wait on it twice and would otherwise hang the join in close().
    control_.start_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    control_.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (control_.start_event == nullptr || control_.stop_event == nullptr) {
        // Read before close(), whose own system calls may replace the last error.
        const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
        close();
        return describe_failure("creating the output thread's events", error);
    }
    std::promise<OpenOutcome> opened;
    std::future<OpenOutcome> outcome_future = opened.get_future();
    // The thread refers to control_ inside this object, so the object must stay in place until the
    // thread is joined.
    thread_ = std::thread(run_output_thread, std::cref(control_), std::move(opened));
    OpenOutcome outcome = outcome_future.get();
    if (outcome.error) {
        // Joins the thread, which ends after reporting an error, and closes the events, so open()
        // can be tried again.
        close();
        return std::move(outcome.error);
    }
    buffer_frames_ = outcome.buffer_frames;
    return std::nullopt;
}

void WasapiAudioDevice::start() {
    if (thread_.joinable()) SetEvent(control_.start_event);
}

void WasapiAudioDevice::close() {
    if (thread_.joinable()) {
        // The thread is stopped and joined before the handles are closed, because it may still be
        // waiting on them. Calling close() again, or without an open output, finds no thread and
        // null handles.
        SetEvent(control_.stop_event);
        thread_.join();
    }
    for (HANDLE* event : {&control_.start_event, &control_.stop_event}) {
        if (*event != nullptr) CloseHandle(*event);
        *event = nullptr;
    }
    buffer_frames_ = 0;
}

}  // namespace tessarix
