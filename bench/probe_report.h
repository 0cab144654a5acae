/* What the benchmarks' preloaded probes share (latency_bench's and compare.py's first-swap probe): the clock
 * that stamps their lines, the pipe they write them to, and the way to the function a probe wraps. Each probe is a
 * shared object of its own and includes this once.
 */
#pragma once

#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int report_fd = -1;

static inline int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* The benchmark's pipe, or -1 when the program runs without the benchmark. */
static inline int report_fd_from_environment(void) {
    const char* fd = getenv("LATENCY_PROBE_FD");
    return fd == NULL ? -1 : atoi(fd);
}

/* Each line is one write() shorter than PIPE_BUF, so lines from different threads never mix. */
static inline void report(const char* line) {
    if (report_fd >= 0) (void)!write(report_fd, line, strlen(line));
}

/* The next definition of `name` after the probe's own, into `function` (a pointer to a function pointer of `size`
 * bytes). ISO C has no cast from an object pointer to a function pointer. */
static inline void find_next(const char* name, void* function, size_t size) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == NULL) abort();
    memcpy(function, &found, size);
}
