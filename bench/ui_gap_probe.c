// ui_gap_probe: an LD_PRELOAD library for the update benchmark.
//
// Measures, from outside the unchanged program, how long its interface thread
// goes without dispatching events: a 5 ms GLib timeout on the default main
// context (the one GTK's loops iterate) stamps each dispatch, and every gap of
// RAMSELQ_UI_GAP_MIN_MS (default 6) or more is kept with its wall-clock start
// and end, so the benchmark can pick the gaps inside one job. At exit the gaps,
// the process's CPU time and its peak resident size go to the file named by
// RAMSELQ_UI_GAP_FILE. Without that variable the library does nothing.
//
// It also stamps every pthread_create: a job of the program is the life of its
// worker thread, so the thread's creation is the job's start as the program
// sees it (the end is the thread's own last line on stderr).
//
// Loaded after libumockdev-preload (LD_PRELOAD=libumockdev-preload.so.0:this);
// its one interposed function reaches the next definition through
// RTLD_NEXT, so the two compose in either order.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { kMaxGaps = 65536, kMaxThreads = 1024 };

static const char* out_path;
static double min_gap_s = 0.006;
static double last_tick;
static double first_tick;
static unsigned long ticks;
static unsigned long off_main_thread;  // dispatches on a thread other than the process's first
static unsigned gap_count;
static unsigned long gaps_dropped;
static double gap_start[kMaxGaps];
static double gap_end[kMaxGaps];
static double thread_start[kMaxThreads];
static unsigned thread_count;  // written only by the threads that create threads; a stamp lost to a race is harmless

static double wall_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static gboolean on_tick(gpointer unused) {
    (void)unused;
    const double now = wall_now();
    if ((pid_t)syscall(SYS_gettid) != getpid()) ++off_main_thread;
    if (ticks == 0) first_tick = now;
    if (ticks > 0 && now - last_tick >= min_gap_s) {
        if (gap_count < kMaxGaps) {
            gap_start[gap_count] = last_tick;
            gap_end[gap_count] = now;
            ++gap_count;
        } else {
            ++gaps_dropped;
        }
    }
    last_tick = now;
    ++ticks;
    return G_SOURCE_CONTINUE;
}

static long vm_hwm_kib(void) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kib = strtol(line + 6, NULL, 10);
            break;
        }
    }
    fclose(f);
    return kib;
}

typedef int (*pthread_create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static pthread_create_fn next;
    if (!next) next = (pthread_create_fn)dlsym(RTLD_NEXT, "pthread_create");
    const double now = wall_now();
    unsigned i = __atomic_fetch_add(&thread_count, 1, __ATOMIC_RELAXED);
    if (i < kMaxThreads) thread_start[i] = now;
    return next(thread, attr, start, arg);
}

__attribute__((constructor)) static void probe_start(void) {
    out_path = getenv("RAMSELQ_UI_GAP_FILE");
    if (!out_path || !*out_path) return;
    const char* min_ms = getenv("RAMSELQ_UI_GAP_MIN_MS");
    if (min_ms && *min_ms) min_gap_s = strtod(min_ms, NULL) / 1000.0;
    // g_timeout_add attaches to the default context, which the toolkit's main
    // and modal loops iterate on the interface thread.
    g_timeout_add(5, on_tick, NULL);
}

__attribute__((destructor)) static void probe_end(void) {
    if (!out_path || !*out_path) return;
    FILE* f = fopen(out_path, "w");
    if (!f) return;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec * 1e-6 +
                       (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec * 1e-6;
    fprintf(f, "cpu_s %.6f\n", cpu);
    fprintf(f, "maxrss_kib %ld\n", ru.ru_maxrss);
    fprintf(f, "vmhwm_kib %ld\n", vm_hwm_kib());
    fprintf(f, "ticks %lu\n", ticks);
    fprintf(f, "first_tick %.6f\n", first_tick);
    fprintf(f, "last_tick %.6f\n", last_tick);
    fprintf(f, "off_main_thread %lu\n", off_main_thread);
    fprintf(f, "gaps_dropped %lu\n", gaps_dropped);
    const unsigned threads = thread_count < kMaxThreads ? thread_count : kMaxThreads;
    for (unsigned i = 0; i < threads; ++i) fprintf(f, "thread %.6f\n", thread_start[i]);
    for (unsigned i = 0; i < gap_count; ++i) fprintf(f, "gap %.6f %.6f\n", gap_start[i], gap_end[i]);
    fclose(f);
}
