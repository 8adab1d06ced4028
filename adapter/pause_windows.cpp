#include <windows.h>
#include <timeapi.h>

#include "adapter/pause.h"

namespace {

// Sleep() rounds up to the system's timer tick, 15.6 ms unless someone asked
// for less: the 2 ms after every command would become 16, and an update
// several times as long. A high-resolution waitable timer (Windows 10 1803
// and later) keeps to the millisecond; where there is none, the tick is
// lowered to 1 ms for as long as the tool runs.
// Older headers lack the flag; its value is fixed by the system.
constexpr DWORD kHighResolutionTimer = 0x00000002;

// One timer per thread (the worker, a test's own), closed when it ends.
struct ThreadTimer {
    HANDLE handle = ::CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    ThreadTimer() {
        if (!handle) {
            static const bool lowered = ::timeBeginPeriod(1) == TIMERR_NOERROR;
            (void)lowered;
        }
    }
    ~ThreadTimer() {
        if (handle) ::CloseHandle(handle);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
};

HANDLE PauseTimer() {
    thread_local const ThreadTimer timer;
    return timer.handle;
}

long long Now100ns() {
    LARGE_INTEGER count, frequency;
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<long long>(static_cast<double>(count.QuadPart) * 1e7 / static_cast<double>(frequency.QuadPart));
}

}  // namespace

// To a deadline on the performance counter: a wait that ends early (an
// alert, a coarse timer) goes on for what is left.
void sa_system_pause(unsigned ms) {
    const long long deadline = Now100ns() + static_cast<long long>(ms) * 10000;
    const HANDLE timer = PauseTimer();
    for (long long left = deadline - Now100ns(); left > 0; left = deadline - Now100ns()) {
        if (timer) {
            LARGE_INTEGER due;
            due.QuadPart = -left;  // relative, in 100 ns
            if (::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                ::WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
                continue;
        }
        ::Sleep(static_cast<DWORD>((left + 9999) / 10000));
    }
}
