/* Preloaded (LD_PRELOAD) into the game by bench/latency_bench: reports, without changing the game, when each
 * frame was presented and when the game's audio output turned from silence to sound, for the click latencies.
 *
 * Set by the benchmark:  LATENCY_PROBE_FD   a pipe to write the report lines to
 * Lines written (times are CLOCK_MONOTONIC in ns):
 *   swap <at the call> <at its return>            every SDL_GL_SwapWindow; on return the frame is with the X server
 *   audio <rate> <target latency, frames> <channels>  each PulseAudio playback stream the game connects, with
 *                                                 the buffer it asks the server for
 *   sound <at callback entry> <first frame> <frames>  a write whose samples sound after one that was silent, made
 *                                                 in the write callback entered then; the first frame holding a
 *                                                 sample that is not 0, and the frames written
 *   quiet <at callback entry>                     a write of only 0 after one that sounded
 * The mixer writes exact zeros when nothing plays, so "not 0" is the sound. Each line is one write() shorter
 * than PIPE_BUF, so the game thread's and the audio thread's lines never mix. The game links libpulse, so its
 * calls come here first.
 */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pulse/stream.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "probe_report.h"

typedef void (*SwapFn)(SDL_Window*);
typedef void (*SetWriteCallbackFn)(pa_stream*, pa_stream_request_cb_t, void*);
typedef int (*WriteFn)(pa_stream*, const void*, size_t, pa_free_cb_t, int64_t, pa_seek_mode_t);
typedef int (*ConnectPlaybackFn)(pa_stream*, const char*, const pa_buffer_attr*, pa_stream_flags_t, const pa_cvolume*,
                                 pa_stream*);

/* One per stream the game opens (it opens again after losing one); the write callback's user pointer. */
typedef struct {
    pa_stream* stream;
    pa_stream_request_cb_t callback;
    void* user;
    int sounding;
} Output;

enum { max_outputs = 16 };

static Output outputs[max_outputs];
static atomic_int outputs_used;
/* When libpulse's thread last entered the game's write callback: the writes made inside it are that pull's. */
static _Thread_local int64_t callback_entered;

__attribute__((constructor)) static void read_settings(void) {
    report_fd = report_fd_from_environment();
    if (report_fd < 0) return;
    /* Not handed on to anything the game itself starts. */
    (void)fcntl(report_fd, F_SETFD, FD_CLOEXEC);
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static SwapFn real_swap;
    if (real_swap == NULL) find_next("SDL_GL_SwapWindow", &real_swap, sizeof real_swap);
    const int64_t called = now_ns();
    real_swap(window);
    const int64_t returned = now_ns();
    char line[96];
    snprintf(line, sizeof line, "swap %lld %lld\n", (long long)called, (long long)returned);
    report(line);
}

static long first_sounding_byte(const unsigned char* data, size_t bytes) {
    for (size_t at = 0; at < bytes; ++at)
        if (data[at] != 0) return (long)at;
    return -1;
}

static Output* output_of(pa_stream* stream) {
    const int used = atomic_load(&outputs_used);
    for (int i = used < max_outputs ? used : max_outputs; i-- > 0;)
        if (outputs[i].stream == stream) return &outputs[i];
    return NULL;
}

static void watched_callback(pa_stream* stream, size_t bytes, void* user) {
    Output* output = user;
    callback_entered = now_ns();
    output->callback(stream, bytes, output->user);
}

void pa_stream_set_write_callback(pa_stream* stream, pa_stream_request_cb_t callback, void* user) {
    static SetWriteCallbackFn real_set;
    if (real_set == NULL) find_next("pa_stream_set_write_callback", &real_set, sizeof real_set);
    if (callback == NULL || atomic_load(&outputs_used) >= max_outputs) {
        real_set(stream, callback, user);
        return;
    }
    /* Filled before it is counted, so that libpulse's thread never finds half an entry. */
    const int slot = atomic_load(&outputs_used);
    Output* output = &outputs[slot];
    output->stream = stream;
    output->callback = callback;
    output->user = user;
    output->sounding = 0;
    atomic_store(&outputs_used, slot + 1);
    real_set(stream, watched_callback, output);
}

int pa_stream_write(pa_stream* stream, const void* data, size_t bytes, pa_free_cb_t free_cb, int64_t offset,
                    pa_seek_mode_t seek) {
    static WriteFn real_write;
    if (real_write == NULL) find_next("pa_stream_write", &real_write, sizeof real_write);
    Output* output = output_of(stream);
    const size_t frame_bytes = pa_frame_size(pa_stream_get_sample_spec(stream));
    if (output != NULL && frame_bytes > 0) {
        const long sounding_at = first_sounding_byte(data, bytes);
        char line[128];
        if (sounding_at >= 0 && !output->sounding) {
            snprintf(line, sizeof line, "sound %lld %ld %ld\n", (long long)callback_entered,
                     sounding_at / (long)frame_bytes, (long)(bytes / frame_bytes));
            report(line);
        } else if (sounding_at < 0 && output->sounding) {
            snprintf(line, sizeof line, "quiet %lld\n", (long long)callback_entered);
            report(line);
        }
        output->sounding = sounding_at >= 0;
    }
    return real_write(stream, data, bytes, free_cb, offset, seek);
}

int pa_stream_connect_playback(pa_stream* stream, const char* device, const pa_buffer_attr* attr,
                               pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync_stream) {
    static ConnectPlaybackFn real_connect;
    if (real_connect == NULL) find_next("pa_stream_connect_playback", &real_connect, sizeof real_connect);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    const size_t frame_bytes = pa_frame_size(spec);
    const int result = real_connect(stream, device, attr, flags, volume, sync_stream);
    if (result == 0 && frame_bytes > 0) {
        char line[96];
        snprintf(line, sizeof line, "audio %u %u %u\n", spec->rate,
                 attr != NULL && attr->tlength != (uint32_t)-1 ? (unsigned)(attr->tlength / frame_bytes) : 0u,
                 (unsigned)spec->channels);
        report(line);
    }
    return result;
}
