// Looks libpulse's entry points up by name in the library loaded at run time.
#include "shell/sdl/pulse_library.hpp"

#include <dlfcn.h>

namespace tessarix {

// Opens the shared library once and fills a set of typed function pointers from it, folding the
// outcome of each lookup into a single flag. The constructor runs the lookups in one pass and the
// destructor drops the handle, so a pointer copied out of an object must not be called after that
// object is gone.
template <typename Function>
void PulseLibrary::load(Function& function, const char* name) {
    // The cast takes its type from the member being filled, so the compiler cannot notice a name
    // that belongs to another function; member and string must be kept in step by hand.
    function = reinterpret_cast<Function>(dlsym(handle_, name));
    // A miss sticks: if the tenth of the 35 lookups gives null, the flag stays false though the
    // other 25 succeed.
    complete_ = complete_ && function != nullptr;
}

PulseLibrary::PulseLibrary() {
    // RTLD_NOW makes an unresolved dependency fail here rather than at some later call.
    handle_ = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    // Has to be set before the first load(), which can only lower the flag.
    complete_ = handle_ != nullptr;
    // On glibc a null handle means RTLD_DEFAULT to dlsym, which would search the whole process
    // instead.
    if (handle_ == nullptr) return;
    load(mainloop_new, "pa_mainloop_new");
    load(mainloop_get_api, "pa_mainloop_get_api");
    load(mainloop_iterate, "pa_mainloop_iterate");
    load(mainloop_free, "pa_mainloop_free");
    load(threaded_mainloop_new, "pa_threaded_mainloop_new");
    load(threaded_mainloop_get_api, "pa_threaded_mainloop_get_api");
    load(threaded_mainloop_start, "pa_threaded_mainloop_start");
    load(threaded_mainloop_stop, "pa_threaded_mainloop_stop");
    load(threaded_mainloop_lock, "pa_threaded_mainloop_lock");
    load(threaded_mainloop_unlock, "pa_threaded_mainloop_unlock");
    load(threaded_mainloop_free, "pa_threaded_mainloop_free");
    load(context_new, "pa_context_new");
    load(context_set_state_callback, "pa_context_set_state_callback");
    load(context_connect, "pa_context_connect");
    load(context_get_state, "pa_context_get_state");
    load(context_errno, "pa_context_errno");
    load(context_get_server_info, "pa_context_get_server_info");
    load(context_disconnect, "pa_context_disconnect");
    load(context_unref, "pa_context_unref");
    load(proplist_new, "pa_proplist_new");
    load(proplist_sets, "pa_proplist_sets");
    load(proplist_free, "pa_proplist_free");
    load(stream_new_with_proplist, "pa_stream_new_with_proplist");
    load(stream_set_write_callback, "pa_stream_set_write_callback");
    load(stream_set_state_callback, "pa_stream_set_state_callback");
    load(stream_connect_playback, "pa_stream_connect_playback");
    load(stream_get_state, "pa_stream_get_state");
    load(stream_begin_write, "pa_stream_begin_write");
    load(stream_cancel_write, "pa_stream_cancel_write");
    load(stream_write, "pa_stream_write");
    load(stream_disconnect, "pa_stream_disconnect");
    load(stream_unref, "pa_stream_unref");
    load(operation_get_state, "pa_operation_get_state");
    load(operation_unref, "pa_operation_unref");
    load(strerror, "pa_strerror");
}

PulseLibrary::~PulseLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace tessarix
