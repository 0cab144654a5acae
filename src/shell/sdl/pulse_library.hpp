// libpulse's entry points that the Linux shell calls, loaded at run time with dlopen, as SDL loads it, so that
// the game needs libpulse no more than SDL does: the server check and the game's own PulseAudio output.
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace tessarix {

// Owns one dlopen handle together with the function pointers looked up through it, so the pointers
// are valid for as long as the object lives. Construction does all the work and reports through a
// flag instead of throwing; a caller checks complete() before calling through any member. Nothing
// is loaded later, so the flag does not change after construction.
class PulseLibrary {
public:
    // Loads libpulse.so.0 and looks every entry point up; complete() says whether all were found.
    PulseLibrary();
    ~PulseLibrary();
    // A copy would hold the same handle and close it a second time, giving up a reference it never
    // took.
    PulseLibrary(const PulseLibrary&) = delete;
    PulseLibrary& operator=(const PulseLibrary&) = delete;

    // False both when the library did not open and when a single name was missing; in the second
    // case the other pointers are still set.
    [[nodiscard]] bool complete() const { return complete_; }

    // decltype reads the signature from libpulse's own header without evaluating the operand, so
    // these declarations alone create no link-time reference to the function. A new entry point
    // needs a member here and a matching load() in the constructor; without the second it stays
    // null while complete() can still be true.
    decltype(&pa_mainloop_new) mainloop_new = nullptr;
    decltype(&pa_mainloop_get_api) mainloop_get_api = nullptr;
    decltype(&pa_mainloop_iterate) mainloop_iterate = nullptr;
    decltype(&pa_mainloop_free) mainloop_free = nullptr;
    decltype(&pa_threaded_mainloop_new) threaded_mainloop_new = nullptr;
    decltype(&pa_threaded_mainloop_get_api) threaded_mainloop_get_api = nullptr;
    decltype(&pa_threaded_mainloop_start) threaded_mainloop_start = nullptr;
    decltype(&pa_threaded_mainloop_stop) threaded_mainloop_stop = nullptr;
    decltype(&pa_threaded_mainloop_lock) threaded_mainloop_lock = nullptr;
    decltype(&pa_threaded_mainloop_unlock) threaded_mainloop_unlock = nullptr;
    decltype(&pa_threaded_mainloop_free) threaded_mainloop_free = nullptr;
    decltype(&pa_context_new) context_new = nullptr;
    decltype(&pa_context_set_state_callback) context_set_state_callback = nullptr;
    decltype(&pa_context_connect) context_connect = nullptr;
    decltype(&pa_context_get_state) context_get_state = nullptr;
    decltype(&pa_context_errno) context_errno = nullptr;
    decltype(&pa_context_get_server_info) context_get_server_info = nullptr;
    decltype(&pa_context_disconnect) context_disconnect = nullptr;
    decltype(&pa_context_unref) context_unref = nullptr;
    decltype(&pa_proplist_new) proplist_new = nullptr;
    decltype(&pa_proplist_sets) proplist_sets = nullptr;
    decltype(&pa_proplist_free) proplist_free = nullptr;
    decltype(&pa_stream_new_with_proplist) stream_new_with_proplist = nullptr;
    decltype(&pa_stream_set_write_callback) stream_set_write_callback = nullptr;
    decltype(&pa_stream_set_state_callback) stream_set_state_callback = nullptr;
    decltype(&pa_stream_connect_playback) stream_connect_playback = nullptr;
    decltype(&pa_stream_get_state) stream_get_state = nullptr;
    decltype(&pa_stream_begin_write) stream_begin_write = nullptr;
    decltype(&pa_stream_cancel_write) stream_cancel_write = nullptr;
    decltype(&pa_stream_write) stream_write = nullptr;
    decltype(&pa_stream_disconnect) stream_disconnect = nullptr;
    decltype(&pa_stream_unref) stream_unref = nullptr;
    decltype(&pa_operation_get_state) operation_get_state = nullptr;
    decltype(&pa_operation_unref) operation_unref = nullptr;
    // Inside the class this name hides the C library's strerror.
    decltype(&pa_strerror) strerror = nullptr;

private:
    // Defined in the source file, so it can be instantiated only there.
    template <typename Function>
    void load(Function& function, const char* name);

    // Null when the library could not be opened; the destructor then has nothing to close.
    void* handle_ = nullptr;
    bool complete_ = false;
};

}  // namespace tessarix
