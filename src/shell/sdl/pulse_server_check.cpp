// A one-question PulseAudio client on libpulse's own main loop.
#include "shell/sdl/pulse_server_check.hpp"

#include <thread>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

namespace tessarix {
namespace {

// Asks the sound server a single question on the calling thread, turning libpulse's loop by hand
// until a reply, a failure or the deadline. The callback writes into an Answer on the asking
// function's stack, and since callbacks run only while the loop is being iterated, no lock is
// needed.
struct Answer {
    bool received = false;
    bool has_default_sink = false;
};

void take_server_info(pa_context*, const pa_server_info* info, void* user) {
    auto& answer = *static_cast<Answer*>(user);
    // Set whether or not a sink is named, because this is what ends the wait.
    answer.received = true;
    answer.has_default_sink =
        info != nullptr && info->default_sink_name != nullptr && info->default_sink_name[0] != '\0';
}

}  // namespace

PulseServerOutput pulse_server_output(const std::string& application, std::chrono::milliseconds patience) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return PulseServerOutput::Unknown;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), application.c_str());
    Answer answer;
    pa_operation* question = nullptr;
    // A null context sets this before connecting is tried, which also keeps the loop below from
    // asking it for its state.
    bool gave_up = context == nullptr || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0;
    // Without blocking, so that a server that does not answer costs no more than the patience.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!gave_up && !answer.received) {
        // Dispatches whatever is ready without blocking; zero or a negative result ends the
        // draining.
        while (pa_mainloop_iterate(loop, 0, nullptr) > 0) {
        }
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state)) {
            gave_up = true;
        } else if (state == PA_CONTEXT_READY && question == nullptr) {
            // Asked once, on the first round that finds the context ready; later rounds see the
            // operation and skip this branch.
            question = pa_context_get_server_info(context, take_server_info, &answer);
            gave_up = question == nullptr;
        } else if (question != nullptr && pa_operation_get_state(question) != PA_OPERATION_RUNNING) {
            // The operation may have finished in the draining above; it is a failure only if the
            // callback never ran.
            gave_up = !answer.received;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            // Tested after a round of dispatching, so even a patience of zero gets one round.
            gave_up = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (question != nullptr) pa_operation_unref(question);
    if (context != nullptr) {
        // The context goes before the loop whose API it was built on.
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    // Decided by the answer and not by gave_up, so a reply that arrived just before the connection
    // dropped still counts.
    if (!answer.received) return PulseServerOutput::Unknown;
    return answer.has_default_sink ? PulseServerOutput::HasDefaultSink : PulseServerOutput::NoSink;
}

}  // namespace tessarix
