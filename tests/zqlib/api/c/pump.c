/* The host pump: the hook writes one byte to a self-pipe from whatever thread the library posts on; the loop
 * polls the pipe in slices of at most 100 ms, calls ZqProcessMessage(ZQ_MSG_DRAIN) once per byte and
 * ZqProcessMessage(ZQ_MSG_TIMERS) once a second. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "host.h"

static int g_pipe[2] = {-1, -1};

static long long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int pump_init(void) {
    if (pipe(g_pipe) != 0) return -1;
    fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    return 0;
}

int32_t pump_hook(int32_t message, intptr_t wParam, intptr_t lParam) {
    (void)wParam;
    (void)lParam;
    if (message == ZQ_MSG_DRAIN) {
        const char byte = 1;
        /* A full pipe already holds a wake-up. */
        ssize_t written = write(g_pipe[1], &byte, 1);
        (void)written;
    }
    return 0;
}

int pump_until(int (*done)(void* context), void* context, int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    long long next_tick = now_ms() + 1000;
    for (;;) {
        if (done != NULL && done(context)) return 1;
        const long long now = now_ms();
        if (now >= deadline) return done == NULL;
        long long slice = deadline - now;
        if (slice > 100) slice = 100;
        struct pollfd fd = {g_pipe[0], POLLIN, 0};
        if (poll(&fd, 1, (int)slice) > 0) {
            char bytes[64];
            ssize_t n;
            while ((n = read(g_pipe[0], bytes, sizeof bytes)) > 0) {
                for (ssize_t i = 0; i < n; ++i) ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0);
            }
        }
        if (now_ms() >= next_tick) {
            ZqProcessMessage(ZQ_MSG_TIMERS, 0, 0);
            next_tick += 1000;
        }
    }
}

int host_wait_count(const int* counter, int before, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms && *counter <= before; waited += 50) pump_for(50);
    return *counter > before;
}

void pump_for(int ms) { pump_until(NULL, NULL, ms); }
