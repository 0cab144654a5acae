/* What bench/latency_bench's preloaded probes share: the clock that stamps their lines and the pipe they write
 * them to (its descriptor in LATENCY_PROBE_FD). Each probe is a shared object of its own and includes this once.
 */
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int report_fd = -1;

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* The benchmark's pipe, or -1 when the program runs without the benchmark. */
static int report_fd_from_environment(void) {
    const char* fd = getenv("LATENCY_PROBE_FD");
    return fd == NULL ? -1 : atoi(fd);
}

/* Each line is one write() shorter than PIPE_BUF, so lines from different threads never mix. */
static void report(const char* line) {
    if (report_fd >= 0) (void)!write(report_fd, line, strlen(line));
}
