/* Preloaded (LD_PRELOAD) into the game by bench/latency_bench: reports, without changing the game, when each
 * frame was presented and when the game's audio output turned from silence to sound, for the click latencies.
 *
 * Set by the benchmark:  LATENCY_PROBE_FD   a pipe to write the report lines to
 * Lines written (times are CLOCK_MONOTONIC in ns):
 *   swap <at the call> <at its return>            every SDL_GL_SwapWindow; on return the frame is with the X server
 *   audio <rate> <frames per callback> <channels> the output SDL opened: what it obtained
 *   sound <at callback entry> <first frame> <frames>  a callback whose output sounds after one that was silent;
 *                                                 the first frame holding a sample that is not 0
 *   quiet <at callback entry>                     a callback whose output is all 0 after one that sounded
 * The mixer writes exact zeros when nothing plays, so "not 0" is the sound. Each line is one write() shorter
 * than PIPE_BUF, so the game thread's and the audio thread's lines never mix.
 */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "probe_report.h"

typedef void (*SwapFn)(SDL_Window*);
typedef SDL_AudioDeviceID (*OpenAudioFn)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);

/* One per output the game opens (it opens again after losing one); the callback's user pointer. */
typedef struct {
    SDL_AudioCallback callback;
    void* user;
    int frame_bytes;
    int sounding;
} Output;

enum { max_outputs = 16 };

static Output outputs[max_outputs];
static atomic_int outputs_used;

__attribute__((constructor)) static void read_settings(void) {
    report_fd = report_fd_from_environment();
    if (report_fd < 0) return;
    /* Not handed on to anything the game itself starts. */
    (void)fcntl(report_fd, F_SETFD, FD_CLOEXEC);
}

/* ISO C has no cast from an object pointer to a function pointer. */
static void find_next(const char* name, void* function, size_t size) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == NULL) abort();
    memcpy(function, &found, size);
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

static int first_sounding_byte(const Uint8* stream, int bytes) {
    for (int at = 0; at < bytes; ++at)
        if (stream[at] != 0) return at;
    return -1;
}

static void SDLCALL watched_callback(void* user, Uint8* stream, int bytes) {
    Output* output = user;
    const int64_t entered = now_ns();
    output->callback(output->user, stream, bytes);
    const int sounding_at = first_sounding_byte(stream, bytes);
    char line[128];
    if (sounding_at >= 0 && !output->sounding) {
        snprintf(line, sizeof line, "sound %lld %d %d\n", (long long)entered, sounding_at / output->frame_bytes,
                 bytes / output->frame_bytes);
        report(line);
    } else if (sounding_at < 0 && output->sounding) {
        snprintf(line, sizeof line, "quiet %lld\n", (long long)entered);
        report(line);
    }
    output->sounding = sounding_at >= 0;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
    static OpenAudioFn real_open;
    if (real_open == NULL) find_next("SDL_OpenAudioDevice", &real_open, sizeof real_open);
    const int slot = atomic_fetch_add(&outputs_used, 1);
    if (iscapture || desired == NULL || desired->callback == NULL || slot >= max_outputs)
        return real_open(device, iscapture, desired, obtained, allowed_changes);
    /* The callback's format is the one asked for whatever the device takes (SDL converts after it), except
     * for what allowed_changes lets go; the game lets only the buffer size go. */
    Output* output = &outputs[slot];
    output->callback = desired->callback;
    output->user = desired->userdata;
    output->frame_bytes = desired->channels * (int)SDL_AUDIO_BITSIZE(desired->format) / 8;
    output->sounding = 0;
    SDL_AudioSpec watched = *desired;
    watched.callback = watched_callback;
    watched.userdata = output;
    SDL_AudioSpec got;
    const SDL_AudioDeviceID id = real_open(device, iscapture, &watched, &got, allowed_changes);
    if (id != 0) {
        char line[96];
        snprintf(line, sizeof line, "audio %d %d %d\n", got.freq, (int)got.samples, (int)got.channels);
        report(line);
        if (obtained != NULL) {
            *obtained = got;
            obtained->callback = desired->callback;
            obtained->userdata = desired->userdata;
        }
    }
    return id;
}
