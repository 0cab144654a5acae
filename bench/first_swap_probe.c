/* Preloaded (LD_PRELOAD) into the game and both baselines alike by bench/compare.py: wraps SDL_GL_SwapWindow
 * to report, without changing any of them, when the first frame was presented, how many frames were
 * presented over a fixed stretch of time, and the peak resident memory at the end of that stretch.
 *
 * Set by the script:  SWAP_PROBE_FD       a pipe to write the report lines to
 *                     SWAP_PROBE_T0_NS    CLOCK_MONOTONIC in ns, read by the script just before it started us
 *                     SWAP_PROBE_WINDOW   "FROM_S:TO_S", the stretch (seconds after T0) frames are counted in
 * Lines written:      first <ns after T0 when the first swap returned> <CPU ns of the process by then>
 *                     window <frames> <ns between the swaps bounding them> <CPU ns of all the process's
 *                            threads over the same stretch> <VmHWM in kB>
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "probe_report.h"

typedef struct SDL_Window SDL_Window;
typedef void (*SwapFn)(SDL_Window*);

enum Stage { BEFORE_FIRST, BEFORE_WINDOW, IN_WINDOW, DONE };

static SwapFn real_swap;
static int64_t t0_ns;
static int64_t window_from_ns;
static int64_t window_to_ns;
static enum Stage stage = BEFORE_FIRST;
static uint64_t swaps;
static uint64_t swaps_at_window_start;
static int64_t window_start_ns;
static int64_t window_start_cpu_ns;

/* User and system time of every thread: the driver's rasterising threads and the audio thread included. */
static int64_t process_cpu_ns(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return ((int64_t)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000 +
           ((int64_t)usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000;
}

static int64_t seconds_to_ns(const char* text) { return (int64_t)(strtod(text, NULL) * 1e9); }

/* The probe reads its settings once, before main; without them it only passes swaps through. */
__attribute__((constructor)) static void read_settings(void) {
    const char* fd = getenv("SWAP_PROBE_FD");
    const char* t0 = getenv("SWAP_PROBE_T0_NS");
    const char* window = getenv("SWAP_PROBE_WINDOW");
    if (fd == NULL || t0 == NULL || window == NULL || strchr(window, ':') == NULL) {
        stage = DONE;
        return;
    }
    report_fd = atoi(fd);
    /* Not handed on to anything the program itself starts. */
    (void)fcntl(report_fd, F_SETFD, FD_CLOEXEC);
    t0_ns = strtoll(t0, NULL, 10);
    window_from_ns = t0_ns + seconds_to_ns(window);
    window_to_ns = t0_ns + seconds_to_ns(strchr(window, ':') + 1);
}

static long peak_resident_kb(void) {
    char text[4096];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* line = strstr(text, "VmHWM:");
    return line != NULL ? strtol(line + strlen("VmHWM:"), NULL, 10) : -1;
}

/* Called on the swap's return: the frame has then been handed to the X server. */
static void after_swap(void) {
    const int64_t now = now_ns();
    char line[128];
    ++swaps;
    switch (stage) {
        case BEFORE_FIRST:
            snprintf(line, sizeof line, "first %lld %lld\n", (long long)(now - t0_ns), (long long)process_cpu_ns());
            report(line);
            stage = BEFORE_WINDOW;
            /* A start-up slower than the window's start still gets its frames counted. */
            __attribute__((fallthrough));
        case BEFORE_WINDOW:
            if (now < window_from_ns) return;
            swaps_at_window_start = swaps;
            window_start_ns = now;
            window_start_cpu_ns = process_cpu_ns();
            stage = IN_WINDOW;
            return;
        case IN_WINDOW:
            if (now < window_to_ns) return;
            snprintf(line, sizeof line, "window %llu %lld %lld %ld\n",
                     (unsigned long long)(swaps - swaps_at_window_start), (long long)(now - window_start_ns),
                     (long long)(process_cpu_ns() - window_start_cpu_ns), peak_resident_kb());
            report(line);
            stage = DONE;
            return;
        case DONE: return;
    }
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    if (real_swap == NULL) find_next("SDL_GL_SwapWindow", &real_swap, sizeof real_swap);
    real_swap(window);
    if (stage != DONE) after_swap();
}
