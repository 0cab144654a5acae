// A stand-in for the system's audio endpoints, written as COM objects by hand: an enumerator whose default
// endpoint a test chooses, endpoints that hand out audio clients (with Windows 10's low-latency shared mode at
// the periods a test sets, unless it takes that mode away), and an engine that signals started clients every few
// milliseconds. Faults are switched on per client; every reference taken must be given back.
#pragma once

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "shell/win32/win32_com.hpp"

namespace tessarix::test {

// Every fake is a ComObject of its interface: it starts with one reference, its maker's.
template <typename Interface>
using FakeComObject = ComObject<Interface>;

// Makes a fake held by `holder`, which owns its first reference.
template <typename Fake, typename... Args>
Fake* make_fake(ComRef<Fake>& holder, Args&&... args) {
    *holder.put() = new Fake(std::forward<Args>(args)...);
    return holder.get();
}

class FakeAudioClient;

// The audio engine's clock: signals the event of every started client every few milliseconds, as the
// system does once per device period.
class FakeEngine {
public:
    FakeEngine() : ticker_([this] { tick_until_stopped(); }) {}
    ~FakeEngine() {
        stopping_ = true;
        ticker_.join();
    }
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    void add(FakeAudioClient* client) {
        const std::lock_guard lock(mutex_);
        clients_.push_back(client);
    }
    void remove(FakeAudioClient* client) {
        const std::lock_guard lock(mutex_);
        std::erase(clients_, client);
    }

private:
    void tick_until_stopped();

    std::mutex mutex_;
    std::vector<FakeAudioClient*> clients_;
    std::atomic<bool> stopping_{false};
    std::thread ticker_;
};

// The periods, in frames at 48 kHz, that GetSharedModeEnginePeriod reports; by default as a Windows 10 driver
// with small buffers reports them.
struct FakeEnginePeriods {
    UINT32 default_period = 480;
    UINT32 fundamental_period = 16;
    UINT32 min_period = 144;
    UINT32 max_period = 480;
};

// What an endpoint's audio engine offers a new client, and the faults it has it meet.
struct FakeClientSetup {
    HRESULT initialize_result = S_OK;  // both initialisations
    HRESULT start_result = S_OK;
    bool offers_low_latency = true;  // IAudioClient3 answers QueryInterface
    HRESULT engine_period_result = S_OK;
    HRESULT shared_stream_result = S_OK;
    // SetEventHandle's answer on a stream that InitializeSharedAudioStream set up: a driver that takes the
    // low-latency stream and then fails it.
    HRESULT shared_stream_event_result = S_OK;
    HRESULT device_period_result = S_OK;
    // The period another stream holds the engine at; 0 when the new stream's own period is the engine's.
    UINT32 held_period_frames = 0;
    FakeEnginePeriods engine_periods{};
};

// How a client was initialised, as it was asked.
struct FakeInitialization {
    bool shared_stream = false;  // IAudioClient3::InitializeSharedAudioStream rather than Initialize
    AUDCLNT_SHAREMODE share_mode = AUDCLNT_SHAREMODE_SHARED;
    DWORD flags = 0;
    REFERENCE_TIME buffer_duration = 0;  // Initialize's wish
    REFERENCE_TIME periodicity = 0;
    UINT32 period_frames = 0;  // InitializeSharedAudioStream's
};

// A shared-mode stream. Its buffer is always empty by the time the engine signals, so each refill takes
// the whole buffer.
class FakeAudioClient final : public FakeComObject<IAudioClient3> {
public:
    static constexpr UINT32 buffer_frames = 480;
    static constexpr int channel_count = 2;
    // The classic GetDevicePeriod's: 10 ms and 3 ms in 100-nanosecond units.
    static constexpr REFERENCE_TIME device_default_period = 100'000;
    static constexpr REFERENCE_TIME device_min_period = 30'000;
    static constexpr REFERENCE_TIME stream_latency = 200'000;

    FakeAudioClient(FakeEngine& engine, const FakeClientSetup& setup) : engine_(engine), setup_(setup) {
        engine_.add(this);
    }

    // Faults a test switches on while the client plays.
    std::atomic<HRESULT> padding_result{S_OK};
    std::atomic<HRESULT> get_buffer_result{S_OK};
    std::atomic<HRESULT> release_buffer_result{S_OK};
    std::atomic<bool> engine_silent{false};

    // Frames handed back through ReleaseBuffer: what this client has played.
    std::atomic<long long> frames_written{0};

    // Started and not stopped, with an event to signal.
    [[nodiscard]] bool running() const { return started_ && !stopped_ && !engine_silent && event_ != nullptr; }
    void signal() const { SetEvent(event_); }
    // Read once the client has been initialised: open() returns after that, and the first refill comes after it.
    [[nodiscard]] const FakeInitialization& initialization() const { return initialization_; }
    [[nodiscard]] bool initialized() const { return initialized_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        const bool client3 = IsEqualIID(id, __uuidof(IAudioClient2)) || IsEqualIID(id, __uuidof(IAudioClient3));
        if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(IAudioClient)) ||
            (client3 && setup_.offers_low_latency)) {
            *object = static_cast<IAudioClient3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE share_mode, DWORD flags, REFERENCE_TIME buffer_duration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX* format, LPCGUID) override {
        if (const HRESULT refused = check_initialization(flags, format); FAILED(refused)) return refused;
        if (FAILED(setup_.initialize_result)) return setup_.initialize_result;
        initialization_ = {false, share_mode, flags, buffer_duration, periodicity, 0};
        current_period_ = setup_.engine_periods.default_period;
        initialized_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *frames = buffer_frames;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *latency = stream_latency;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
        *frames = 0;
        return padding_result;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* default_period, REFERENCE_TIME* min_period) override {
        if (FAILED(setup_.device_period_result)) return setup_.device_period_result;
        if (default_period != nullptr) *default_period = device_default_period;
        if (min_period != nullptr) *min_period = device_min_period;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        if (FAILED(setup_.start_result)) return setup_.start_result;
        started_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        stopped_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
        if (initialization_.shared_stream && FAILED(setup_.shared_stream_event_result))
            return setup_.shared_stream_event_result;
        event_ = event;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID id, void** object) override;

    // IAudioClient2: nothing the output uses.
    HRESULT STDMETHODCALLTYPE IsOffloadCapable(AUDIO_STREAM_CATEGORY, WINBOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetClientProperties(const AudioClientProperties*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBufferSizeLimits(const WAVEFORMATEX*, WINBOOL, REFERENCE_TIME*,
                                                  REFERENCE_TIME*) override {
        return E_NOTIMPL;
    }

    // IAudioClient3.
    HRESULT STDMETHODCALLTYPE GetSharedModeEnginePeriod(const WAVEFORMATEX* format, UINT32* default_period,
                                                        UINT32* fundamental_period, UINT32* min_period,
                                                        UINT32* max_period) override {
        if (format == nullptr || default_period == nullptr || fundamental_period == nullptr || min_period == nullptr ||
            max_period == nullptr)
            return E_POINTER;
        if (FAILED(setup_.engine_period_result)) return setup_.engine_period_result;
        *default_period = setup_.engine_periods.default_period;
        *fundamental_period = setup_.engine_periods.fundamental_period;
        *min_period = setup_.engine_periods.min_period;
        *max_period = setup_.engine_periods.max_period;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentSharedModeEnginePeriod(WAVEFORMATEX** format, UINT32* period) override {
        if (format == nullptr || period == nullptr) return E_POINTER;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        // The caller frees the format with CoTaskMemFree, as the system's.
        *format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (*format == nullptr) return E_OUTOFMEMORY;
        **format = WAVEFORMATEX{};
        *period = current_period_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InitializeSharedAudioStream(DWORD flags, UINT32 period_frames, const WAVEFORMATEX* format,
                                                          LPCGUID) override {
        if (const HRESULT refused = check_initialization(flags, format); FAILED(refused)) return refused;
        // Only the event-callback flag is taken here.
        if ((flags & ~DWORD{AUDCLNT_STREAMFLAGS_EVENTCALLBACK}) != 0) return E_INVALIDARG;
        const FakeEnginePeriods& periods = setup_.engine_periods;
        if (periods.fundamental_period == 0 || period_frames < periods.min_period ||
            period_frames > periods.max_period || period_frames % periods.fundamental_period != 0)
            return AUDCLNT_E_INVALID_DEVICE_PERIOD;
        if (FAILED(setup_.shared_stream_result)) return setup_.shared_stream_result;
        if (FAILED(setup_.initialize_result)) return setup_.initialize_result;
        initialization_ = {true, AUDCLNT_SHAREMODE_SHARED, flags, 0, 0, period_frames};
        current_period_ = setup_.held_period_frames != 0 ? setup_.held_period_frames : period_frames;
        initialized_ = true;
        return S_OK;
    }

    // What the render client does for this stream.
    HRESULT get_buffer(UINT32 frames, BYTE** data) {
        if (frames > buffer_frames) return AUDCLNT_E_BUFFER_TOO_LARGE;
        if (FAILED(get_buffer_result)) return get_buffer_result;
        *data = reinterpret_cast<BYTE*>(samples_.data());
        return S_OK;
    }
    HRESULT release_buffer(UINT32 frames) {
        if (FAILED(release_buffer_result)) return release_buffer_result;
        frames_written += frames;
        return S_OK;
    }

private:
    ~FakeAudioClient() override { engine_.remove(this); }

    // What both initialisations refuse alike: a second one, a stream the engine would not wake, a wrong format.
    HRESULT check_initialization(DWORD flags, const WAVEFORMATEX* format) const {
        if (format == nullptr) return E_POINTER;
        if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if ((flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) == 0 || format->nChannels != channel_count) return E_INVALIDARG;
        return S_OK;
    }

    FakeEngine& engine_;
    const FakeClientSetup setup_;
    bool initialized_ = false;
    FakeInitialization initialization_{};
    UINT32 current_period_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<HANDLE> event_{nullptr};
    std::vector<float> samples_ = std::vector<float>(buffer_frames * channel_count);
};

// Hands out its client's buffer; holds the client while the device holds it.
class FakeRenderClient final : public FakeComObject<IAudioRenderClient> {
public:
    explicit FakeRenderClient(FakeAudioClient& client) : client_(client) { client_.AddRef(); }

    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
        return client_.get_buffer(frames, data);
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD) override { return client_.release_buffer(frames); }

private:
    ~FakeRenderClient() override { client_.Release(); }

    FakeAudioClient& client_;
};

inline HRESULT STDMETHODCALLTYPE FakeAudioClient::GetService(REFIID id, void** object) {
    if (!IsEqualIID(id, __uuidof(IAudioRenderClient))) return E_NOINTERFACE;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    *object = static_cast<IAudioRenderClient*>(new FakeRenderClient(*this));
    return S_OK;
}

inline void FakeEngine::tick_until_stopped() {
    while (!stopping_) {
        {
            const std::lock_guard lock(mutex_);
            for (const FakeAudioClient* client : clients_) {
                if (client->running()) client->signal();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One audio endpoint (speakers, a headset). Keeps every client it made, in order, for the test to look at.
class FakeEndpoint final : public FakeComObject<IMMDevice> {
public:
    explicit FakeEndpoint(FakeEngine& engine) : engine_(engine) {}

    std::atomic<HRESULT> activate_result{S_OK};
    std::atomic<HRESULT> initialize_result{S_OK};
    // What Start returns for the next client made, once.
    std::atomic<HRESULT> next_start_result{S_OK};
    // The low-latency shared mode, and how the engine answers for it and for the classic one.
    std::atomic<bool> offers_low_latency{true};
    std::atomic<HRESULT> engine_period_result{S_OK};
    std::atomic<HRESULT> shared_stream_result{S_OK};
    std::atomic<HRESULT> shared_stream_event_result{S_OK};
    std::atomic<HRESULT> device_period_result{S_OK};
    std::atomic<UINT32> held_period_frames{0};

    // For the clients made from now on.
    void set_engine_periods(const FakeEnginePeriods& periods) {
        const std::lock_guard lock(mutex_);
        engine_periods_ = periods;
    }

    [[nodiscard]] int activations() {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(clients_.size());
    }
    // The client of the `index`th activation, or null while there has been none.
    [[nodiscard]] FakeAudioClient* client(int index) {
        const std::lock_guard lock(mutex_);
        return index < static_cast<int>(clients_.size()) ? clients_[static_cast<std::size_t>(index)] : nullptr;
    }
    [[nodiscard]] std::vector<FakeAudioClient*> clients() {
        const std::lock_guard lock(mutex_);
        return clients_;
    }

    HRESULT STDMETHODCALLTYPE Activate(REFIID id, DWORD, PROPVARIANT*, void** object) override {
        if (!IsEqualIID(id, __uuidof(IAudioClient))) return E_NOINTERFACE;
        if (FAILED(activate_result)) return activate_result;
        const std::lock_guard lock(mutex_);
        const FakeClientSetup setup{.initialize_result = initialize_result,
                                    .start_result = next_start_result.exchange(S_OK),
                                    .offers_low_latency = offers_low_latency,
                                    .engine_period_result = engine_period_result,
                                    .shared_stream_result = shared_stream_result,
                                    .shared_stream_event_result = shared_stream_event_result,
                                    .device_period_result = device_period_result,
                                    .held_period_frames = held_period_frames,
                                    .engine_periods = engine_periods_};
        auto* client = new FakeAudioClient(engine_, setup);
        client->AddRef();  // one for the caller, one kept here
        clients_.push_back(client);
        *object = static_cast<IAudioClient*>(client);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        *state = DEVICE_STATE_ACTIVE;
        return S_OK;
    }

private:
    ~FakeEndpoint() override {
        for (FakeAudioClient* client : clients_) client->Release();
    }

    FakeEngine& engine_;
    std::mutex mutex_;
    FakeEnginePeriods engine_periods_{};
    std::vector<FakeAudioClient*> clients_;
};

// The enumerator: a default console render endpoint of the test's choosing (or none), and at most one
// registered notification client, which the test can call as the system would.
class FakeEndpoints final : public FakeComObject<IMMDeviceEnumerator> {
public:
    std::atomic<int> default_lookups{0};

    // Null for a system with no audio output at all.
    void set_default(FakeEndpoint* endpoint) {
        if (endpoint != nullptr) endpoint->AddRef();
        const std::lock_guard lock(mutex_);
        if (default_ != nullptr) default_->Release();
        default_ = endpoint;
    }
    [[nodiscard]] bool has_listener() {
        const std::lock_guard lock(mutex_);
        return listener_ != nullptr;
    }
    // Calls the registered client's OnDefaultDeviceChanged from this thread, as the system does from one of
    // its own. False when no client is registered.
    bool notify_default_changed(EDataFlow flow, ERole role, const wchar_t* endpoint_id) {
        IMMNotificationClient* listener = nullptr;
        {
            const std::lock_guard lock(mutex_);
            listener = listener_;
            if (listener != nullptr) listener->AddRef();
        }
        if (listener == nullptr) return false;
        listener->OnDefaultDeviceChanged(flow, role, endpoint_id);
        listener->Release();
        return true;
    }

    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) override {
        ++default_lookups;
        *endpoint = nullptr;
        const std::lock_guard lock(mutex_);
        if (flow != eRender || role != eConsole || default_ == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        default_->AddRef();
        *endpoint = default_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* listener) override {
        const std::lock_guard lock(mutex_);
        if (listener == nullptr) return E_POINTER;
        if (listener_ != nullptr) return E_INVALIDARG;
        listener->AddRef();
        listener_ = listener;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* listener) override {
        const std::lock_guard lock(mutex_);
        if (listener == nullptr || listener != listener_) return E_INVALIDARG;
        listener_->Release();
        listener_ = nullptr;
        return S_OK;
    }

private:
    ~FakeEndpoints() override {
        if (default_ != nullptr) default_->Release();
        if (listener_ != nullptr) listener_->Release();
    }

    std::mutex mutex_;
    FakeEndpoint* default_ = nullptr;
    IMMNotificationClient* listener_ = nullptr;
};

// True once the condition holds, checked every 5 ms; false when it still does not after `limit`. The default is long
// enough for a reopen that waits out its one-second interval on a slow machine under Wine.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tessarix::test
