// A one-question PulseAudio client on libpulse's own main loop, loaded with dlopen so that the game needs
// libpulse no more than SDL does.
#include "shell/sdl/pulse_server_check.hpp"

#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <thread>

namespace tessarix {
namespace {

// The library's entry points this check calls, looked up once per check.
struct PulseLibrary {
    // Stays null when the library is absent; the entry points then stay null too.
    void* handle = nullptr;
    // decltype only reads the header's declaration, so naming the function here creates no
    // link-time dependency on libpulse.
    decltype(&pa_mainloop_new) mainloop_new = nullptr;
    decltype(&pa_mainloop_get_api) mainloop_get_api = nullptr;
    decltype(&pa_mainloop_iterate) mainloop_iterate = nullptr;
    decltype(&pa_mainloop_free) mainloop_free = nullptr;
    decltype(&pa_context_new) context_new = nullptr;
    decltype(&pa_context_connect) context_connect = nullptr;
    decltype(&pa_context_get_state) context_get_state = nullptr;
    decltype(&pa_context_get_server_info) context_get_server_info = nullptr;
    decltype(&pa_context_disconnect) context_disconnect = nullptr;
    decltype(&pa_context_unref) context_unref = nullptr;
    decltype(&pa_operation_get_state) operation_get_state = nullptr;
    decltype(&pa_operation_unref) operation_unref = nullptr;

    PulseLibrary() {
        handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        load(mainloop_new, "pa_mainloop_new");
        load(mainloop_get_api, "pa_mainloop_get_api");
        load(mainloop_iterate, "pa_mainloop_iterate");
        load(mainloop_free, "pa_mainloop_free");
        load(context_new, "pa_context_new");
        load(context_connect, "pa_context_connect");
        load(context_get_state, "pa_context_get_state");
        load(context_get_server_info, "pa_context_get_server_info");
        load(context_disconnect, "pa_context_disconnect");
        load(context_unref, "pa_context_unref");
        load(operation_get_state, "pa_operation_get_state");
        load(operation_unref, "pa_operation_unref");
    }
    // Whatever the library created must be freed before this runs, since its code may be unmapped
    // afterwards.
    ~PulseLibrary() {
        if (handle != nullptr) dlclose(handle);
    }
    // A copy would close the same handle twice.
    PulseLibrary(const PulseLibrary&) = delete;
    PulseLibrary& operator=(const PulseLibrary&) = delete;

    // A symbol that dlsym does not find leaves its pointer null, so this must hold before any
    // entry point is called.
    [[nodiscard]] bool complete() const {
        return handle != nullptr && mainloop_new && mainloop_get_api && mainloop_iterate && mainloop_free &&
               context_new && context_connect && context_get_state && context_get_server_info && context_disconnect &&
               context_unref && operation_get_state && operation_unref;
    }

private:
    template <typename Function>
    void load(Function& function, const char* name) {
        // The cast is unchecked: the name must be that of the function whose type the member was
        // declared with.
        function = reinterpret_cast<Function>(dlsym(handle, name));
    }
};

struct Answer {
    bool received = false;
    bool has_default_sink = false;
};

// Runs inside mainloop_iterate on the calling thread, so the answer needs no lock. A missing or
// empty sink name counts as no default sink.
void take_server_info(pa_context*, const pa_server_info* info, void* user) {
    auto& answer = *static_cast<Answer*>(user);
    answer.received = true;
    answer.has_default_sink =
        info != nullptr && info->default_sink_name != nullptr && info->default_sink_name[0] != '\0';
}

}  // namespace

// Polls a private main loop through connecting, asking once and waiting for the reply. Any failure
// or timeout before the reply yields Unknown, so NoSink is returned only after the callback has
// run.
PulseServerOutput pulse_server_output(std::chrono::milliseconds patience) {
    const PulseLibrary pulse;
    if (!pulse.complete()) return PulseServerOutput::Unknown;
    pa_mainloop* loop = pulse.mainloop_new();
    if (loop == nullptr) return PulseServerOutput::Unknown;
    pa_context* context = pulse.context_new(pulse.mainloop_get_api(loop), "Tessarix");
    Answer answer;
    pa_operation* question = nullptr;
    // A null context short-circuits the connect and skips the loop.
    bool gave_up = context == nullptr || pulse.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0;
    // Without blocking, so that a server that does not answer costs no more than the patience.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!gave_up && !answer.received) {
        // Dispatches everything pending without waiting; zero means idle and a negative result
        // means an error, and both end the draining.
        while (pulse.mainloop_iterate(loop, 0, nullptr) > 0) {
        }
        const pa_context_state_t state = pulse.context_get_state(context);
        // The states on the way to ready count as good; a failed or terminated connection does
        // not.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            gave_up = true;
        } else if (state == PA_CONTEXT_READY && question == nullptr) {
            // The library keeps the address of answer until the reply, so answer must outlive the
            // context. The null test on question keeps later rounds from asking again.
            question = pulse.context_get_server_info(context, take_server_info, &answer);
            gave_up = question == nullptr;
        } else if (question != nullptr && pulse.operation_get_state(question) != PA_OPERATION_RUNNING) {
            // An operation can also end by cancellation, without the callback having run.
            gave_up = !answer.received;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            // Reached only when nothing else decided the round. With a patience of 500 ms, a
            // silent server costs roughly that long.
            gave_up = true;
        } else {
            // Keeps the polling from occupying a core while the server is silent.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The operation and context go before the loop, because the context works through the loop's
    // API.
    if (question != nullptr) pulse.operation_unref(question);
    if (context != nullptr) {
        pulse.context_disconnect(context);
        pulse.context_unref(context);
    }
    pulse.mainloop_free(loop);
    if (!answer.received) return PulseServerOutput::Unknown;
    return answer.has_default_sink ? PulseServerOutput::HasDefaultSink : PulseServerOutput::NoSink;
}

}  // namespace tessarix
