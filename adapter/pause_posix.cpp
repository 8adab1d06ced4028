#include <cerrno>
#include <ctime>

#include "adapter/pause.h"

// To a deadline on the monotonic clock: a signal handled meanwhile (a stop
// request, a closed terminal) ends one sleep call early, and the pause goes
// on to its full length after it.
void sa_system_pause(unsigned ms) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
