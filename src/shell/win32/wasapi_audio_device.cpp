// WASAPI output. All COM work happens on the output thread, in its own multithreaded apartment: it opens the
// default endpoint, reports the outcome to open(), waits for start(), then refills the endpoint each time the
// audio engine signals, until close(). When the stream breaks or the default endpoint moves, the thread lets
// the endpoint go and opens the default one again; while there is none, it pulls the mixer in real time into
// nothing, so that plays made meanwhile run their course and the next one after the return is heard. Refills
// and unheard pulls allocate nothing, and the stop event ends every wait.
#include "shell/win32/wasapi_audio_device.hpp"

#include <chrono>
#include <future>
#include <utility>

#include "platform/unheard_output.hpp"
#include "shell/win32/default_device_watch.hpp"
#include "shell/win32/mmcss_registration.hpp"
#include "shell/win32/wasapi_render_stream.hpp"
#include "shell/win32/win32_com.hpp"

namespace tessarix {
namespace {

using Clock = std::chrono::steady_clock;

// How often the thread looks for an endpoint while there is none. Opens after failures are at least this far
// apart too, so that an endpoint that breaks as soon as it starts is not reopened in a busy loop.
constexpr Clock::duration reopen_interval = std::chrono::seconds(1);
// How often the mixer is pulled while nothing is heard: a couple of the mixer's 5 ms blocks at a time.
constexpr DWORD unheard_tick_ms = 10;

struct OpenOutcome {
    std::optional<std::string> error;
    StreamTiming timing{};
};

// The output thread's work once its endpoints, events and apartment are in place.
class OutputLoop {
public:
    OutputLoop(const WasapiAudioDevice::Control& control, IMMDeviceEnumerator& endpoints, HANDLE default_changed,
               HANDLE ready)
        : control_(control),
          endpoints_(endpoints),
          default_changed_(default_changed),
          ready_(ready),
          unheard_(control.request) {}

    [[nodiscard]] std::optional<std::string> open_first() {
        last_open_ = Clock::now();
        return stream_.open(endpoints_, control_.request, ready_);
    }
    [[nodiscard]] const StreamTiming& timing() const { return stream_.timing(); }

    // Until the stop event.
    void run() {
        for (;;) {
            if (stream_.is_open()) {
                const StreamEnd end = stream_.play_until(control_.stop_event, default_changed_);
                stream_.close();
                if (end == StreamEnd::Stopped) return;
                // A move goes at once; so does the first reopen of an endpoint that had been playing a while.
                const bool now_allowed =
                    end == StreamEnd::DefaultChanged || Clock::now() - last_open_ >= reopen_interval;
                if (now_allowed && try_open()) continue;
            }
            if (!pull_unheard_until_open()) return;
        }
    }

private:
    bool try_open() {
        last_open_ = Clock::now();
        return !stream_.open(endpoints_, control_.request, ready_).has_value();
    }

    // While no endpoint is open: pulls the mixer as fast as an endpoint would, and tries the default endpoint
    // again every reopen_interval, or at once when the system names a new default. False on the stop event.
    bool pull_unheard_until_open() {
        const HANDLE waits[] = {control_.stop_event, default_changed_};
        Clock::time_point pulled_until = Clock::now();
        for (;;) {
            const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, unheard_tick_ms);
            if (woke == WAIT_OBJECT_0) return false;
            const Clock::time_point now = Clock::now();
            unheard_.pull_for(std::chrono::duration<double>(now - pulled_until).count());
            pulled_until = now;
            if ((woke == WAIT_OBJECT_0 + 1 || now - last_open_ >= reopen_interval) && try_open()) return true;
        }
    }

    const WasapiAudioDevice::Control& control_;
    IMMDeviceEnumerator& endpoints_;
    HANDLE default_changed_;
    HANDLE ready_;
    RenderStream stream_;
    UnheardOutput unheard_;
    Clock::time_point last_open_{};
};

void run_output_thread(const WasapiAudioDevice::Control& control, std::promise<OpenOutcome> opened) {
    const ComApartment apartment;
    if (FAILED(apartment.result())) {
        opened.set_value({describe_failure("initialising COM", apartment.result()), {}});
        return;
    }
    const MmcssRegistration mmcss(L"Pro Audio");
    ComRef<IMMDeviceEnumerator> endpoints;
    const HRESULT made = control.endpoints(endpoints.put());
    if (FAILED(made) || endpoints.get() == nullptr) {
        opened.set_value({describe_failure("creating the device enumerator", FAILED(made) ? made : E_POINTER), {}});
        return;
    }
    const DefaultDeviceWatch watch(*endpoints.get());
    const AutoResetEvent ready;
    if (watch.changed() == nullptr || ready.get() == nullptr) {
        opened.set_value(
            {describe_failure("creating the output thread's events", HRESULT_FROM_WIN32(GetLastError())), {}});
        return;
    }
    OutputLoop loop(control, *endpoints.get(), watch.changed(), ready.get());
    if (auto error = loop.open_first()) {
        opened.set_value({std::move(error), {}});
        return;
    }
    opened.set_value({std::nullopt, loop.timing()});
    const HANDLE waits[] = {control.stop_event, control.start_event};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    loop.run();
}

}  // namespace

HRESULT create_system_audio_endpoints(IMMDeviceEnumerator** endpoints) {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            reinterpret_cast<void**>(endpoints));
}

WasapiAudioDevice::WasapiAudioDevice(AudioEndpointsFactory endpoints) { control_.endpoints = std::move(endpoints); }

std::optional<std::string> WasapiAudioDevice::open(const AudioDeviceRequest& request) {
    if (thread_.joinable()) return "the audio output is already open";
    if (auto problem = audio_request_problem(request)) return problem;
    if (!control_.endpoints) return "the audio output has no way to find endpoints";
    control_.request = request;
    control_.start_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    control_.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (control_.start_event == nullptr || control_.stop_event == nullptr) {
        const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
        close();
        return describe_failure("creating the output thread's events", error);
    }
    std::promise<OpenOutcome> opened;
    std::future<OpenOutcome> outcome_future = opened.get_future();
    thread_ = std::thread(run_output_thread, std::cref(control_), std::move(opened));
    OpenOutcome outcome = outcome_future.get();
    if (outcome.error) {
        close();
        return std::move(outcome.error);
    }
    timing_ = outcome.timing;
    return std::nullopt;
}

void WasapiAudioDevice::start() {
    if (thread_.joinable()) SetEvent(control_.start_event);
}

void WasapiAudioDevice::close() {
    if (thread_.joinable()) {
        SetEvent(control_.stop_event);
        thread_.join();
    }
    for (HANDLE* event : {&control_.start_event, &control_.stop_event}) {
        if (*event != nullptr) CloseHandle(*event);
        *event = nullptr;
    }
    timing_ = StreamTiming{};
}

}  // namespace tessarix
