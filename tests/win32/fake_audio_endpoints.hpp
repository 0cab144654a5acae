// A stand-in for the system's audio endpoints, written as COM objects by hand: an enumerator whose default
// endpoint a test chooses, endpoints that hand out audio clients, and an engine that signals started clients
// every few milliseconds. Faults are switched on per client; every reference taken must be given back.
#pragma once

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <atomic>
#include <chrono>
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

// A shared-mode stream. Its buffer is always empty by the time the engine signals, so each refill takes
// the whole buffer.
class FakeAudioClient final : public FakeComObject<IAudioClient> {
public:
    static constexpr UINT32 buffer_frames = 480;
    static constexpr int channel_count = 2;

    FakeAudioClient(FakeEngine& engine, HRESULT initialize_result, HRESULT start_result)
        : engine_(engine), initialize_result_(initialize_result), start_result_(start_result) {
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

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD flags, REFERENCE_TIME, REFERENCE_TIME,
                                         const WAVEFORMATEX* format, LPCGUID) override {
        if (format == nullptr) return E_POINTER;
        if ((flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) == 0 || format->nChannels != channel_count) return E_INVALIDARG;
        if (FAILED(initialize_result_)) return initialize_result_;
        initialized_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *frames = buffer_frames;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
        *frames = 0;
        return padding_result;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Start() override {
        if (FAILED(start_result_)) return start_result_;
        started_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        stopped_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
        event_ = event;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID id, void** object) override;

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

    FakeEngine& engine_;
    const HRESULT initialize_result_;
    const HRESULT start_result_;
    bool initialized_ = false;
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
        auto* client = new FakeAudioClient(engine_, initialize_result, next_start_result.exchange(S_OK));
        client->AddRef();  // one for the caller, one kept here
        const std::lock_guard lock(mutex_);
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

}  // namespace tessarix::test
