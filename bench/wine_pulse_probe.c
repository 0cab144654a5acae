/* Preloaded (LD_PRELOAD) into tessarix.exe's Wine process by bench/latency_bench --wine: reports, without
 * changing what is played, when the game's first sounding samples reach Wine's endpoint buffer and when Wine's
 * PulseAudio driver hands them to the server.
 *
 * winepulse.so links libpulse itself, so its pa_stream_write calls come here first. Wine moves what the game
 * released into its endpoint buffer to the server from a timer thread, once a device period, with
 * pa_stream_write: a write is the moment those samples leave Wine's endpoint buffer. Wine also writes from the
 * game's own thread, in IAudioRenderClient::ReleaseBuffer, whatever the server takes at once: such a write is
 * the moment the game put the samples in the endpoint's buffer as well. The buffer is a ring in the process's
 * memory, the one the writes take their samples from: their data pointers show where it lies, and a thread of
 * the probe reads it every 250 us to see when a sample that is not 0 first appears there.
 *
 * Set by the benchmark:  LATENCY_PROBE_FD   a pipe to write the report lines to
 * Lines written (times are CLOCK_MONOTONIC in ns):
 *   audio <rate> <minreq frames> <channels> <tlength frames>   each playback stream Wine connects, with the
 *                                                 buffer attributes it asks the server for (0: the server's choice)
 *   sound <at the write's entry> <first frame> <frames> <from the timer>  a write holding a sample that is
 *                                                 not 0 after one that held none; the first frame holding it, the
 *                                                 frames written, 1 if Wine's timer thread wrote it (the thread
 *                                                 Wine names winepulse_timer), 0 if the game's ReleaseBuffer did
 *   quiet <at the write's entry>                  a write of only 0 after one that sounded
 *   ring <at the read>                            the first read of the endpoint buffer holding a sample that is
 *                                                 not 0 after reads that held none: the game wrote its first
 *                                                 sounding sample there at most one read interval before, unless
 *                                                 the probe's thread waited for a core
 *   ringquiet <at the read>                       the first read of only 0 after one that sounded
 * The game's mixer writes exact zeros when nothing plays, so "not 0" is the sound. The probe loads no
 * libpulse of its own: it declares the little it needs and calls the library winepulse.so loaded.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "probe_report.h"

/* The layouts of libpulse's public structures, as <pulse/sample.h> and <pulse/def.h> give them. */
typedef struct {
    int format;
    uint32_t rate;
    uint8_t channels;
} SampleSpec;

typedef struct {
    uint32_t maxlength;
    uint32_t tlength;
    uint32_t prebuf;
    uint32_t minreq;
    uint32_t fragsize;
} BufferAttr;

typedef void (*FreeCallback)(void*);
typedef int (*WriteFn)(void*, const void*, size_t, FreeCallback, int64_t, int);
typedef int (*ConnectPlaybackFn)(void*, const char*, const BufferAttr*, int, const void*, void*);
typedef const SampleSpec* (*SampleSpecFn)(void*);
typedef size_t (*FrameSizeFn)(const SampleSpec*);
typedef int (*DisconnectFn)(void*);

/* Whether each stream's last write sounded; Wine's output opens a handful of streams at most. */
typedef struct {
    void* stream;
    int sounding;
} StreamState;

enum { max_streams = 32 };

static StreamState streams[max_streams];

/* The endpoint buffer of the stream last written, as far as the writes have covered it; the lock keeps the
 * reading thread off it once Wine disconnects the stream and frees the buffer. */
static pthread_mutex_t ring_lock = PTHREAD_MUTEX_INITIALIZER;
static void* ring_stream;
static const unsigned char* ring_begin;
static const unsigned char* ring_end;
static pthread_once_t ring_reader_once = PTHREAD_ONCE_INIT;

/* Every process Wine starts inherits the descriptor and the preload; only the one that plays writes. */
__attribute__((constructor)) static void read_settings(void) { report_fd = report_fd_from_environment(); }

/* libpulse comes in with winepulse.so, loaded locally, so RTLD_NEXT cannot see it: ask the library itself. */
static void find_real(const char* name, void* function, size_t size) {
    void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD);
    void* found = library != NULL ? dlsym(library, name) : NULL;
    if (found == NULL) abort();
    memcpy(function, &found, size);
}

static StreamState* state_of(void* stream) {
    for (int i = 0; i < max_streams; ++i)
        if (streams[i].stream == stream) return &streams[i];
    for (int i = 0; i < max_streams; ++i) {
        if (streams[i].stream == NULL) {
            streams[i].stream = stream;
            streams[i].sounding = 0;
            return &streams[i];
        }
    }
    return NULL;
}

static size_t frame_size_of(void* stream) {
    static SampleSpecFn sample_spec;
    static FrameSizeFn frame_size;
    if (sample_spec == NULL) find_real("pa_stream_get_sample_spec", &sample_spec, sizeof sample_spec);
    if (frame_size == NULL) find_real("pa_frame_size", &frame_size, sizeof frame_size);
    const SampleSpec* spec = sample_spec(stream);
    return spec != NULL ? frame_size(spec) : 0;
}

static long first_sounding_byte(const unsigned char* data, size_t bytes) {
    for (size_t at = 0; at < bytes; ++at)
        if (data[at] != 0) return (long)at;
    return -1;
}

static void* read_ring(void* unused) {
    (void)unused;
    int sounding = 0;
    const struct timespec interval = {0, 250000};
    for (;;) {
        nanosleep(&interval, NULL);
        pthread_mutex_lock(&ring_lock);
        int sounds = 0;
        /* Racing the game's writes on purpose: a torn read of a sample still reads "not 0" or "0". */
        for (const volatile unsigned char* at = ring_begin; at < ring_end && !sounds; ++at) sounds = *at != 0;
        pthread_mutex_unlock(&ring_lock);
        if (sounds != sounding) {
            char line[64];
            snprintf(line, sizeof line, "%s %lld\n", sounds ? "ring" : "ringquiet", (long long)now_ns());
            report(line);
            sounding = sounds;
        }
    }
    return NULL;
}

static void start_ring_reader(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, read_ring, NULL) == 0) pthread_detach(thread);
}

/* Whether [begin, end) lies inside one mapping of the process: a write from some other buffer (silence Wine
 * writes on its own, say) must not stretch the span the thread reads over memory that is not there. */
static int within_one_mapping(const unsigned char* begin, const unsigned char* end) {
    FILE* maps = fopen("/proc/self/maps", "re");
    if (maps == NULL) return 0;
    unsigned long long from = 0;
    unsigned long long to = 0;
    int inside = 0;
    char rest[4608];
    while (!inside && fscanf(maps, "%llx-%llx", &from, &to) == 2) {
        inside = (uintptr_t)begin >= from && (uintptr_t)end <= to;
        if (fgets(rest, sizeof rest, maps) == NULL) break;
    }
    fclose(maps);
    return inside;
}

static void cover_ring(void* stream, const void* data, size_t bytes) {
    const unsigned char* begin = data;
    const unsigned char* end = begin + bytes;
    pthread_mutex_lock(&ring_lock);
    if (stream != ring_stream) {
        ring_stream = stream;
        ring_begin = ring_end = NULL;
    }
    const unsigned char* wider_begin = ring_begin == NULL || begin < ring_begin ? begin : ring_begin;
    const unsigned char* wider_end = ring_end == NULL || end > ring_end ? end : ring_end;
    if ((wider_begin != ring_begin || wider_end != ring_end) && within_one_mapping(wider_begin, wider_end)) {
        ring_begin = wider_begin;
        ring_end = wider_end;
    }
    pthread_mutex_unlock(&ring_lock);
    pthread_once(&ring_reader_once, start_ring_reader);
}

int pa_stream_disconnect(void* stream) {
    static DisconnectFn real_disconnect;
    if (real_disconnect == NULL) find_real("pa_stream_disconnect", &real_disconnect, sizeof real_disconnect);
    pthread_mutex_lock(&ring_lock);
    if (stream == ring_stream) {
        ring_stream = NULL;
        ring_begin = ring_end = NULL;
    }
    pthread_mutex_unlock(&ring_lock);
    return real_disconnect(stream);
}

int pa_stream_connect_playback(void* stream, const char* device, const BufferAttr* attr, int flags, const void* volume,
                               void* sync_stream) {
    static ConnectPlaybackFn real_connect;
    if (real_connect == NULL) find_real("pa_stream_connect_playback", &real_connect, sizeof real_connect);
    static SampleSpecFn sample_spec;
    if (sample_spec == NULL) find_real("pa_stream_get_sample_spec", &sample_spec, sizeof sample_spec);
    const SampleSpec* spec = sample_spec(stream);
    const size_t frame = frame_size_of(stream);
    if (spec != NULL && frame > 0) {
        char line[128];
        snprintf(line, sizeof line, "audio %u %zu %u %zu\n", spec->rate,
                 attr != NULL && attr->minreq != UINT32_MAX ? attr->minreq / frame : 0, spec->channels,
                 attr != NULL && attr->tlength != UINT32_MAX ? attr->tlength / frame : 0);
        report(line);
    }
    return real_connect(stream, device, attr, flags, volume, sync_stream);
}

int pa_stream_write(void* stream, const void* data, size_t bytes, FreeCallback free_cb, int64_t offset, int seek) {
    static WriteFn real_write;
    if (real_write == NULL) find_real("pa_stream_write", &real_write, sizeof real_write);
    const int64_t entered = now_ns();
    StreamState* state = state_of(stream);
    const size_t frame = frame_size_of(stream);
    if (state != NULL && frame > 0 && data != NULL) {
        const long sounding_at = first_sounding_byte(data, bytes);
        char line[128];
        if (sounding_at >= 0 && !state->sounding) {
            char thread[16] = {0};
            (void)pthread_getname_np(pthread_self(), thread, sizeof thread);
            snprintf(line, sizeof line, "sound %lld %zu %zu %d\n", (long long)entered, (size_t)sounding_at / frame,
                     bytes / frame, strcmp(thread, "winepulse_timer") == 0);
            report(line);
        } else if (sounding_at < 0 && state->sounding) {
            snprintf(line, sizeof line, "quiet %lld\n", (long long)entered);
            report(line);
        }
        state->sounding = sounding_at >= 0;
        if (report_fd >= 0) cover_ring(stream, data, bytes);
    }
    return real_write(stream, data, bytes, free_cb, offset, seek);
}
